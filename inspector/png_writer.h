// Frames as PNG through the PNG library found when the programs were configured; without it,
// png_available() is false and nothing is written.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "gifstream/streams.h"

namespace inspector {

// The zlib level of every PNG written, whose rows are unfiltered: fast, and larger than the
// default where colours change smoothly along a row.
inline constexpr int kPngCompressionLevel = 1;
// The widest and tallest picture a PNG holds.
inline constexpr std::uint32_t kPngMaxSide = 0x7FFF'FFFF;

bool png_available();

// An 8-bit RGBA picture written row by row, so that a picture larger than memory can be: start,
// then `height` rows of `width` x 4 bytes, then finish. The first failure (of the library, or a
// write `out` refused) makes that call and every later one false.
class PngRows {
 public:
  explicit PngRows(gifstream::ByteSink& out);
  ~PngRows();
  PngRows(const PngRows&) = delete;
  PngRows& operator=(const PngRows&) = delete;

  // Both from 1 to kPngMaxSide.
  bool start(std::uint32_t width, std::uint32_t height);
  bool row(const std::uint8_t* rgba);
  bool finish();

  struct State;  // the library's structures and the sink

 private:
  std::unique_ptr<State> state_;
};

// A whole picture of `width` x `height` (both at least 1), row after row, into `out`.
// False when the library failed or `out` refused a write.
bool write_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
               gifstream::ByteSink& out);

}  // namespace inspector
