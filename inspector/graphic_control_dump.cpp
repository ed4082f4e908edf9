#include <algorithm>
#include <array>

#include "gifstream/blocks.h"
#include "inspector/walk.h"

namespace inspector {
namespace {

// Past the introducer, the label and the Block Size: the packed byte, then the Delay Time.
constexpr std::size_t kPackedAt = FixedHead::kStart;
constexpr std::size_t kDelayAt = kPackedAt + 1;
constexpr std::size_t kDelayEnd = kDelayAt + 2;

// What the strip of this block takes from its frame, unless --delay gives the frame another.
void note_strip(const FixedHead& head, RunState& run) {
  const auto b = head.bytes();
  if (b.size() > kPackedAt && gifstream::field(b[kPackedAt], gifstream::kTransparentColorFlag))
    run.transparency_lost = true;
  if (b.size() >= kDelayEnd && (b[kDelayAt] | b[kDelayAt + 1]) != 0 &&
      run.options.edits.delay_of(run.tally.frames + 1) == nullptr)
    run.delay_lost = true;
}

// The head as read, with the delay --delay gives its frame when it has room for one.
void copy_head(const FixedHead& head, RunState& run) {
  const DelayEdit* edit = run.options.edits.delay_of(run.tally.frames + 1);
  if (edit == nullptr || head.bytes().size() < kDelayEnd) {
    // One too short to hold a delay leaves control_copied unset: the frame gets a block of its
    // own after this one, which decoders read last.
    run.copy.write(head.bytes());
    return;
  }
  std::array<std::uint8_t, FixedHead::kStart + gifstream::kMaxSubBlockData> bytes{};
  std::copy(head.bytes().begin(), head.bytes().end(), bytes.begin());
  bytes[kDelayAt] = gifstream::low_byte(edit->delay);
  bytes[kDelayAt + 1] = gifstream::high_byte(edit->delay);
  run.copy.write({bytes.data(), head.bytes().size()});
  run.control_copied = true;
}

}  // namespace

Result dump_graphic_control(Reader& in, Listing& listing, RunState& run) {
  FixedHead head;
  if (!read_fixed_head(in, head)) return kGraphicControlShort;
  const bool strip = run.options.strip_graphic_control;
  if (strip) {
    note_strip(head, run);
  } else {
    copy_head(head, run);
  }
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
