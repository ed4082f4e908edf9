#include "inspector/png_writer.h"

#ifdef GIF_TOOLS_HAVE_PNG
#include <png.h>

#include <csetjmp>
#endif

namespace inspector {

#ifdef GIF_TOOLS_HAVE_PNG

namespace {

struct WriteState {
  gifstream::ByteSink& out;
  bool failed = false;
};

void write_bytes(png_structp png, png_bytep data, png_size_t size) {
  auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
  if (!state->failed && !state->out.write({data, size})) state->failed = true;
}

void flush_nothing(png_structp) {}

// Writes the picture; a longjmp from the library lands here, where no object needs destroying.
bool encode(png_structp png, png_infop info, const std::uint8_t* rgba, std::uint32_t width,
            std::uint32_t height) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_compression_level(png, kPngCompressionLevel);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t stride = std::size_t{width} * 4;
  for (std::uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgba + y * stride));  // the library only reads it
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool png_available() { return true; }

bool write_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
               gifstream::ByteSink& out) {
  if (width == 0 || height == 0 || rgba.size() < std::size_t{width} * height * 4) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  WriteState state{out};
  png_set_write_fn(png, &state, write_bytes, flush_nothing);
  const bool ok = encode(png, info, rgba.data(), width, height);
  png_destroy_write_struct(&png, &info);
  return ok && !state.failed;
}

#else

bool png_available() { return false; }

bool write_png(std::span<const std::uint8_t>, std::uint32_t, std::uint32_t, gifstream::ByteSink&) {
  return false;
}

#endif

}  // namespace inspector
