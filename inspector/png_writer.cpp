/*
 * Feeds RGBA rows through libpng into a byte sink, or, when built without the library, refuses
 * every picture. One state object holds the library's structures and a failure flag that is set
 * once and never cleared, so after a failure no later call enters the library. write_png drives
 * the same start, row, finish sequence over a picture already in memory.
 */
#include "inspector/png_writer.h"

#ifdef GIF_TOOLS_HAVE_PNG
#include <png.h>

#include <csetjmp>
#endif

namespace inspector {

#ifdef GIF_TOOLS_HAVE_PNG

struct PngRows::State {
  gifstream::ByteSink& out;
  png_structp png = nullptr;
  png_infop info = nullptr;
  bool failed = false;
};

namespace {

// Called by the library with encoded bytes. A refused write only sets the flag, with no jump out
// of the library; the rest of that call's output is dropped.
void write_bytes(png_structp png, png_bytep data, png_size_t size) {
  auto* state = static_cast<PngRows::State*>(png_get_io_ptr(png));
  if (!state->failed && !state->out.write({data, size})) state->failed = true;
}

// Given a null flush function, a libpng with stdio support would use its own, which treats the
// state pointer as a FILE.
void flush_nothing(png_structp) {}

// Each call into the library that may fail goes through one of these: its longjmp lands here,
// where no object needs destroying.
bool write_head(png_structp png, png_infop info, std::uint32_t width, std::uint32_t height) {
  if (setjmp(png_jmpbuf(png))) return false;
  // Replaces libpng's default limit of a million pixels a side.
  png_set_user_limits(png, kPngMaxSide, kPngMaxSide);
  png_set_compression_level(png, kPngCompressionLevel);
  // The filter chosen for each row by trying all five costs more than the compression, and
  // gains nothing on the noise of dithered frames, where it writes twice the bytes.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  return true;
}

bool write_one_row(png_structp png, const std::uint8_t* rgba) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_row(png, const_cast<png_bytep>(rgba));  // the library only reads it
  return true;
}

bool write_end(png_structp png) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

PngRows::PngRows(gifstream::ByteSink& out) : state_(new State{out}) {
  State& s = *state_;
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (s.png != nullptr) s.info = png_create_info_struct(s.png);
  // Covers both failed creations, as info stays null when png is null; the destructor still frees
  // a png left without its info.
  if (s.info == nullptr) {
    s.failed = true;
    return;
  }
  png_set_write_fn(s.png, &s, write_bytes, flush_nothing);
}

PngRows::~PngRows() {
  if (state_->png != nullptr) png_destroy_write_struct(&state_->png, &state_->info);
}

bool PngRows::start(std::uint32_t width, std::uint32_t height) {
  State& s = *state_;
  if (width == 0 || height == 0 || width > kPngMaxSide || height > kPngMaxSide) s.failed = true;
  if (!s.failed && !write_head(s.png, s.info, width, height)) s.failed = true;
  return !s.failed;
}

bool PngRows::row(const std::uint8_t* rgba) {
  State& s = *state_;
  if (!s.failed && !write_one_row(s.png, rgba)) s.failed = true;
  // Tests the flag, not the helper's result: the helper returns true even when write_bytes was
  // refused.
  return !s.failed;
}

bool PngRows::finish() {
  State& s = *state_;
  if (!s.failed && !write_end(s.png)) s.failed = true;
  return !s.failed;
}

bool png_available() { return true; }

#else

struct PngRows::State {
  gifstream::ByteSink& out;
};

PngRows::PngRows(gifstream::ByteSink& out) : state_(new State{out}) {}
PngRows::~PngRows() = default;
// This false makes write_png stop before its first row, with nothing written.
bool PngRows::start(std::uint32_t, std::uint32_t) { return false; }
bool PngRows::row(const std::uint8_t*) { return false; }
bool PngRows::finish() { return false; }

bool png_available() { return false; }

#endif

bool write_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
               gifstream::ByteSink& out) {
  // Widened before multiplying: 65536 x 65536 in 32 bits would wrap to 0 and let an empty span
  // pass.
  if (width == 0 || height == 0 || rgba.size() < std::size_t{width} * height * 4) return false;
  PngRows png(out);
  if (!png.start(width, height)) return false;
  const std::size_t stride = std::size_t{width} * 4;
  for (std::uint32_t y = 0; y < height; ++y) {
    if (!png.row(rgba.data() + y * stride)) return false;
  }
  return png.finish();
}

}  // namespace inspector
