// The comment and plain text dumps: a head, then a chain of text sub-blocks.
#include <array>

#include "gifstream/blocks.h"
#include "inspector/walk.h"

namespace inspector {
namespace {

Result dump_text_chain(Reader& in, Listing& listing, RunState& run, bool strip) {
  gifstream::SubBlockBuffer block;
  for (;;) {
    const SubBlockRead r = read_sub_block(in, block);
    if (r == SubBlockRead::kCut) {
      listing.extension_end(false);
      return kOk;
    }
    const std::span<const std::uint8_t> sub_block{block.data(), block[0] + std::size_t{1}};
    if (!strip) run.copy.write(sub_block);
    if (r == SubBlockRead::kTerminator) {
      listing.extension_end(true);
      return kOk;
    }
    if (!strip) listing.text_sub_block(sub_block);
  }
}

}  // namespace

Result dump_comment(Reader& in, Listing& listing, RunState& run) {
  std::array<std::uint8_t, gifstream::CommentExtensionHead::kSize> head;
  if (in.read(head) < head.size()) return kTextExtensionShort;
  const bool strip = run.options.strip_comments;
  if (!strip) {
    run.copy.write(head);
    listing.comment_head();
  }
  return dump_text_chain(in, listing, run, strip);
}

Result dump_plain_text(Reader& in, Listing& listing, RunState& run) {
  std::array<std::uint8_t, gifstream::PlainTextExtensionHead::kSize> head;
  if (in.read(head) < head.size()) return kTextExtensionShort;
  const bool strip = run.options.strip_plain_text;
  if (!strip) {
    run.copy.write(head);
    listing.plain_text_head(gifstream::PlainTextExtensionHead::decode(head));
  }
  return dump_text_chain(in, listing, run, strip);
}

}  // namespace inspector
