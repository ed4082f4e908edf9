// The comment and plain text dumps: a head, then a chain of text sub-blocks.
#include "gifstream/blocks.h"
#include "inspector/walk.h"

namespace inspector {
namespace {

// Reads the chain to its end even when stripping, because the walk goes on from where the reader
// stands. Stripping leaves out the copy and the text, but extension_end is still called.
Result dump_text_chain(Reader& in, Listing& listing, RunState& run, bool strip) {
  std::span<const std::uint8_t> sub_block;
  for (;;) {
    const SubBlockRead r = read_sub_block(in, sub_block);
    if (r == SubBlockRead::kCut) {
      // The input ended inside the chain; the copy gets a terminator of its own, so that the
      // Trailer written next is not taken for a sub-block size.
      if (!strip) close_chain(run.copy);
      listing.extension_end(false);
      return kCutInsideBlock;
    }
    // Comes before the terminator test, so that the terminator is copied too.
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
  const auto head = in.take(gifstream::CommentExtensionHead::kSize);
  if (head.size() < gifstream::CommentExtensionHead::kSize) return kTextExtensionShort;
  const bool strip = run.options.strip_comments;
  if (!strip) {
    run.copy.write(head);
    listing.comment_head();
  }
  return dump_text_chain(in, listing, run, strip);
}

Result dump_plain_text(Reader& in, Listing& listing, RunState& run) {
  FixedHead head;
  if (!read_fixed_head(in, head)) return kTextExtensionShort;
  const bool strip = run.options.strip_plain_text;
  if (!strip) {
    run.copy.write(head.bytes());
    constexpr std::size_t kSize = gifstream::PlainTextExtensionHead::kSize;
    // A Block Size below the standard one leaves fields missing, so the bytes are listed raw
    // instead of decoded.
    if (head.bytes().size() < kSize) {
      listing.short_head(head.bytes());
    } else {
      listing.plain_text_head(
          gifstream::PlainTextExtensionHead::decode(head.bytes().first<kSize>()));
    }
  }
  return dump_text_chain(in, listing, run, strip);
}

}  // namespace inspector
