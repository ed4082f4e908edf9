#include "inspector/raster_check.h"

namespace inspector {

void RasterCheck::begin(unsigned, std::uint64_t, std::size_t, std::uint64_t) {}
void RasterCheck::data(std::span<const std::uint8_t>, std::uint64_t) {}
void RasterCheck::end(bool) {}

}  // namespace inspector
