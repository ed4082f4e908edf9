#include "gifstream/blocks.h"
#include "inspector/walk.h"

namespace inspector {

Result dump_graphic_control(Reader& in, Listing& listing, RunState& run) {
  constexpr std::size_t kSize = gifstream::GraphicControlExtension::kSize;
  const auto unit = in.take(kSize);
  if (unit.size() < kSize) return kGraphicControlShort;
  if (run.options.strip_graphic_control) return kOk;  // read whole, then left out without a trace
  run.copy.write(unit);
  listing.graphic_control(gifstream::GraphicControlExtension::decode(unit.first<kSize>()));
  return kOk;
}

}  // namespace inspector
