#include <array>

#include "gifstream/blocks.h"
#include "inspector/walk.h"

namespace inspector {

Result dump_graphic_control(Reader& in, Listing& listing, RunState& run) {
  std::array<std::uint8_t, gifstream::GraphicControlExtension::kSize> unit;
  if (in.read(unit) < unit.size()) return kGraphicControlShort;
  if (run.options.strip_graphic_control) return kOk;  // read whole, then left out without a trace
  run.copy.write(unit);
  listing.graphic_control(gifstream::GraphicControlExtension::decode(unit));
  return kOk;
}

}  // namespace inspector
