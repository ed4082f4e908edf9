#include "inspector/walk.h"

#include <algorithm>
#include <array>

#include "gifstream/blocks.h"

namespace inspector {
namespace {

// The rest of the input, to the listing only: the copy ends at the Trailer.
void hand_on_rest(Reader& in, Listing& listing) {
  for (;;) {
    // Noted before the read, which moves the position past the bytes.
    const std::uint64_t offset = in.position();
    const auto bytes = in.take(Reader::kBufferSize);
    if (bytes.empty()) return;
    listing.rest_of_input(offset, bytes);
  }
}

// Whether the extension whose label is `label` (-1: none) leaves the copy with the frame it
// belongs to: a graphic control block goes with the image after it, as a plain text extension
// does between that block and its image. Comments and application extensions stay.
bool leaves_copy_with_frame(int label, RunState& run) {
  if (label == gifstream::kGraphicControlLabel)
    run.in_dropped_frame = run.options.edits.drops(run.tally.frames + 1);
  return run.in_dropped_frame &&
         (label == gifstream::kGraphicControlLabel || label == gifstream::kPlainTextLabel);
}

}  // namespace

using gifstream::field;

Result header_result(gifstream::HeaderRead header) {
  switch (header) {
    case gifstream::HeaderRead::kKnownVersion:
      return kOk;
    case gifstream::HeaderRead::kOtherVersion:
      return kUnknownVersion;
    case gifstream::HeaderRead::kNotGif:
      return kNotGif;
    case gifstream::HeaderRead::kCut:
      return kHeaderShort;
    case gifstream::HeaderRead::kReadFailed:
      break;
  }
  return kInputReadFailed;
}

// False means that the input ended inside the start or the announced block; head may then be
// partly filled and must not be used.
bool read_fixed_head(Reader& in, FixedHead& head) {
  const auto start = in.take(FixedHead::kStart);
  if (start.size() < FixedHead::kStart) return false;
  std::copy(start.begin(), start.end(), head.bytes_.begin());
  const auto rest = in.take(head.block_size());
  if (rest.size() < head.block_size()) return false;
  std::copy(rest.begin(), rest.end(), head.bytes_.begin() + FixedHead::kStart);
  return true;
}

// Reads past the whole chain whether it is copied or not, which leaves the reader at the next
// block; false means that the input ended first.
bool pass_chain(Reader& in, CopyStream& copy, bool copied) {
  std::span<const std::uint8_t> sub_block;
  for (;;) {
    const SubBlockRead r = read_sub_block(in, sub_block);
    if (r == SubBlockRead::kCut) {
      if (copied) close_chain(copy);
      return false;
    }
    if (copied) copy.write(sub_block);
    if (r == SubBlockRead::kTerminator) return true;
  }
}

void close_chain(CopyStream& copy) {
  const std::uint8_t terminator = gifstream::kBlockTerminator;
  copy.write({&terminator, 1});
}

void write_comment(CopyStream& copy, std::string_view text) {
  copy.write(gifstream::CommentExtensionHead{}.encode());
  gifstream::SubBlockBuffer sub_block;
  while (!text.empty()) {
    const std::size_t size = std::min(text.size(), gifstream::kMaxSubBlockData);
    sub_block[0] = static_cast<std::uint8_t>(size);
    std::copy_n(text.begin(), size, sub_block.begin() + 1);
    copy.write({sub_block.data(), size + 1});
    text.remove_prefix(size);
  }
  close_chain(copy);
}

Result walk_after_header(Reader& in, Listing& listing, RunState& run) {
  constexpr std::size_t kSize = gifstream::LogicalScreenDescriptor::kSize;
  run.block_offset = in.position();
  const auto bytes = in.take(kSize);
  if (bytes.size() < kSize) return kScreenDescriptorShort;
  run.copy.write(bytes);
  const auto screen = gifstream::LogicalScreenDescriptor::decode(bytes.first<kSize>());
  listing.logical_screen(screen);

  Result result = kOk;
  if (field(screen.packed, gifstream::kGlobalColorTableFlag)) {
    run.block_offset = in.position();
    const auto table =
        gifstream::read_color_table(in, field(screen.packed, gifstream::kGlobalColorTableSize));
    if (table.entries.empty()) {
      result = kGlobalColorTableEmpty;  // the input has ended, so the end step follows
    } else {
      run.copy.write(table.entries);
      listing.global_color_table(table.entries);
      if (table.cut) result = kCutInsideBlock;  // the end step still follows
    }
  }
  const Edits& edits = run.options.edits;
  if (edits.add_loop) run.copy.write(loop_extension(edits.loop_count));

  for (;;) {
    const std::uint64_t offset = in.position();
    if (result != kCutInsideBlock) run.block_offset = offset;  // a cut block stays the one named
    const int introducer = in.peek();
    if (introducer < 0 || introducer == gifstream::kTrailer) {
      for (const std::string& text : edits.comments) write_comment(run.copy, text);
      // The copy gets a Trailer in either case, and never the bytes after it.
      const std::uint8_t trailer = gifstream::kTrailer;
      run.copy.write({&trailer, 1});
      run.trailer = introducer == gifstream::kTrailer;
      listing.end_of_stream(offset, run.trailer);
      if (run.options.read_to_end && introducer == gifstream::kTrailer) {
        (void)in.take(1);
        hand_on_rest(in, listing);
      }
      return result;
    }
    switch (introducer) {
      case gifstream::kExtensionIntroducer:
        run.copy.hold(leaves_copy_with_frame(in.peek(1), run));
        result = dump_extension(in, listing, run);
        run.copy.hold(false);
        break;
      case gifstream::kImageSeparator:
        run.copy.hold(run.options.edits.drops(run.tally.frames + 1));
        run.in_dropped_frame = false;
        result = dump_image(in, listing, run);
        run.copy.hold(false);
        break;
      default:
        run.unknown_byte = introducer;
        listing.unknown_block(static_cast<std::uint8_t>(introducer));
        if (run.options.read_to_end) hand_on_rest(in, listing);
        return kUnknownBlock;
    }
    // A block cut short has met the end of the input: the end step follows.
    if (result != kOk && result != kCutInsideBlock) return result;
  }
}

Result inspect(gifstream::ByteSource& input, Listing& listing, gifstream::ByteSink* copy,
               const Options& options, std::string_view input_name, WalkEnd* end) {
  Reader in(input);
  listing.attach(&in);
  RunState run{options, CopyStream(copy)};
  std::array<std::uint8_t, gifstream::Header::kSize> bytes{};
  Result result = header_result(gifstream::read_header(in, bytes));
  if (result == kOk) {
    run.copy.write(bytes);
    listing.signature(gifstream::Header::decode(bytes), input_name);
    result = walk_after_header(in, listing, run);
  } else if (options.read_to_end && (result == kNotGif || result == kUnknownVersion)) {
    hand_on_rest(in, listing);
  }
  if (end != nullptr) {
    *end = WalkEnd{.header = bytes,
                   .block_offset = run.block_offset,
                   .end_offset = in.position(),
                   .unknown_byte = run.unknown_byte,
                   .trailer = run.trailer,
                   .tally = run.tally};
  }
  // Failures of the streams outrank a cut, which a failed read may have caused.
  const bool walked = result == kOk || result == kCutInsideBlock;
  if (walked && run.copy.failed()) {
    result = kCopyFailed;
  } else if (walked && in.failed()) {
    result = kInputReadFailed;
  }
  listing.attach(nullptr);
  return result;
}

}  // namespace inspector
