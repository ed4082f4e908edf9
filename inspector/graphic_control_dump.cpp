#include <algorithm>
#include <array>

#include "gifstream/blocks.h"
#include "inspector/walk.h"

namespace inspector {

Result dump_graphic_control(Reader& in, Listing& listing, RunState& run) {
  FixedHead head;
  if (!read_fixed_head(in, head)) return kGraphicControlShort;
  const bool strip = run.options.strip_graphic_control;
  if (!strip) run.copy.write(head.bytes());
  // Decoders pass over any sub-blocks between the head and the terminator; so does the walk.
  const bool terminated = pass_chain(in, run.copy, !strip);
  if (strip) return terminated ? kOk : kCutInsideBlock;  // read whole, left out without a trace

  constexpr std::size_t kFields = gifstream::kGraphicControlBlockSize;
  if (head.block_size() < kFields) {
    listing.short_head(head.bytes());
  } else {
    std::array<std::uint8_t, gifstream::GraphicControlExtension::kSize> unit{};
    std::copy_n(head.bytes().begin(), FixedHead::kStart + kFields, unit.begin());
    listing.graphic_control(gifstream::GraphicControlExtension::decode(unit));
  }
  return terminated ? kOk : kCutInsideBlock;
}

}  // namespace inspector
