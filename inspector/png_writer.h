// Frames as PNG through the PNG library found when the programs were configured; without it,
// png_available() is false and nothing is written.
#pragma once

#include <cstdint>
#include <span>

#include "gifstream/streams.h"

namespace inspector {

// The zlib level of every PNG written: fast, and a few percent larger than the default.
inline constexpr int kPngCompressionLevel = 1;

bool png_available();

// An 8-bit RGBA picture of `width` x `height` (both at least 1), row after row, into `out`.
// False when the library failed or `out` refused a write.
bool write_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
               gifstream::ByteSink& out);

}  // namespace inspector
