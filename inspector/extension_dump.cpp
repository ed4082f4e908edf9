#include <algorithm>
#include <array>
#include <optional>

#include "gifstream/blocks.h"
#include "inspector/walk.h"

namespace inspector {
namespace {

// The loop sub-block that --loop N makes of the one read (`r`): only its count changes. One too
// short to hold a count is made whole, and a missing one (the terminator came first) is added.
std::span<const std::uint8_t> with_loop_count(std::span<const std::uint8_t> read, SubBlockRead r,
                                              std::uint16_t count,
                                              gifstream::SubBlockBuffer& buffer) {
  constexpr std::size_t kCountAt = 2;
  if (r != SubBlockRead::kData || read.size() < gifstream::LoopSubBlock::kSize) {
    const auto whole = gifstream::LoopSubBlock{.loop_count = count}.encode();
    std::copy(whole.begin(), whole.end(), buffer.begin());
    return {buffer.data(), whole.size()};
  }
  std::copy(read.begin(), read.end(), buffer.begin());
  buffer[kCountAt] = gifstream::low_byte(count);
  buffer[kCountAt + 1] = gifstream::high_byte(count);
  return {buffer.data(), read.size()};
}

}  // namespace

Result dump_extension(Reader& in, Listing& listing, RunState& run) {
  const int label = in.peek(1);
  if (label < 0) {
    (void)in.take(1);  // so that the walk stops at the end of the input, as for any cut block
    return kExtensionLabelMissing;
  }
  Result result;
  switch (label) {
    case gifstream::kPlainTextLabel:
      result = dump_plain_text(in, listing, run);
      break;
    case gifstream::kGraphicControlLabel:
      result = dump_graphic_control(in, listing, run);
      break;
    case gifstream::kCommentLabel:
      result = dump_comment(in, listing, run);
      break;
    default:
      result = dump_application_extension(in, listing, run);  // any other label too
  }
  if (result == kTextExtensionShort || result == kGraphicControlShort ||
      result == kApplicationHeadShort)
    listing.extension_cut_short(static_cast<std::uint8_t>(label));
  return result;
}

Result dump_application_extension(Reader& in, Listing& listing, RunState& run) {
  const Options& o = run.options;
  FixedHead head;
  if (!read_fixed_head(in, head)) return kApplicationHeadShort;
  // The identifier and authentication code, when the Block Size leaves room for them.
  constexpr std::size_t kSize = gifstream::ApplicationExtensionHead::kSize;
  std::optional<gifstream::ApplicationExtensionHead> fields;
  if (head.bytes().size() >= kSize) {
    fields = gifstream::ApplicationExtensionHead::decode(head.bytes().first<kSize>());
  }

  const Edits& edits = o.edits;
  // Left out by an edit (--strip-app, --loop none): read and listed as if copied.
  CopyStream left_out(nullptr);
  const bool removed =
      fields &&
      (edits.strips(*fields) || (edits.loop == LoopEdit::kRemove && fields->is_netscape_looping()));
  CopyStream& copy = removed ? left_out : run.copy;
  if (o.strip_unknown && !removed && fields && is_icc_profile(*fields))
    ++run.tally.lost_icc_profiles;

  const bool netscape = fields && fields->is_netscape();
  bool loop_expected = false;
  // A looping extension whose loop sub-block is stripped holds its head back until one of its
  // other sub-blocks is copied; when none is, the whole extension stays out of the copy, since
  // decoders refuse a looping head followed by nothing but its terminator.
  bool head_held = false;
  if (netscape) {
    loop_expected = fields->is_netscape_looping();
    if (!o.strip_netscape_loops) listing.netscape_head(*fields);
    head_held = loop_expected && o.strip_netscape_loops;
    if (!head_held) copy.write(head.bytes());
  } else if (!o.strip_unknown) {
    copy.write(head.bytes());
    if (fields) {
      listing.other_application_head(*fields);
    } else {
      listing.short_head(head.bytes());
    }
  }
  // A copied head always gets its Block Terminator.
  const bool head_copied = netscape || !o.strip_unknown;
  const auto copy_sub_block = [&](std::span<const std::uint8_t> sub_block) {
    if (head_held) {
      copy.write(head.bytes());
      head_held = false;
    }
    copy.write(sub_block);
  };

  gifstream::SubBlockBuffer loop_buffer;
  std::span<const std::uint8_t> sub_block;
  for (;;) {
    const SubBlockRead r = read_sub_block(in, sub_block);
    if (r == SubBlockRead::kCut) break;
    if (loop_expected) {
      // Taken as the loop sub-block whatever its size and id; bytes it lacks read as 0.
      loop_expected = false;
      if (!o.strip_netscape_loops) {
        if (edits.loop == LoopEdit::kSet) {
          copy_sub_block(with_loop_count(sub_block, r, edits.loop_count, loop_buffer));
        } else if (r == SubBlockRead::kData) {
          copy_sub_block(sub_block);
        }
        std::array<std::uint8_t, gifstream::LoopSubBlock::kSize> loop{};
        std::copy_n(sub_block.begin(), std::min(loop.size(), sub_block.size()), loop.begin());
        listing.loop_sub_block(gifstream::LoopSubBlock::decode(loop));
      }
    } else if (r == SubBlockRead::kData && !o.strip_unknown) {
      copy_sub_block(sub_block);
      listing.data_sub_block(sub_block);
    }
    if (r == SubBlockRead::kTerminator) {
      if (head_copied && !head_held) copy.write(sub_block);
      listing.extension_end(true);
      return kOk;
    }
  }
  if (head_copied && !head_held) close_chain(copy);
  listing.extension_end(false);
  return kCutInsideBlock;
}

}  // namespace inspector
