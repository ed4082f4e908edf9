#include "inspector/walk.h"

#include <array>
#include <optional>

#include "gifstream/blocks.h"

namespace inspector {
namespace {

// The rest of the input, to the listing only: the copy ends at the Trailer.
void hand_on_rest(Reader& in, Listing& listing) {
  for (;;) {
    const std::uint64_t offset = in.position();
    const auto bytes = in.take(Reader::kBufferSize);
    if (bytes.empty()) return;
    listing.rest_of_input(offset, bytes);
  }
}

}  // namespace

using gifstream::field;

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
    const std::size_t declared =
        gifstream::color_table_bytes(field(screen.packed, gifstream::kGlobalColorTableSize));
    run.block_offset = in.position();
    const auto got = in.take(declared);
    const auto table = got.first(got.size() - got.size() % gifstream::kColorEntrySize);
    run.cut = got.size() < declared;
    if (table.empty()) {
      result = kGlobalColorTableEmpty;  // the input has ended, so the end step follows
    } else {
      run.copy.write(table);
      listing.global_color_table(table);
    }
  }

  for (;;) {
    const std::uint64_t offset = in.position();
    if (!run.cut) run.block_offset = offset;  // a cut chain's block stays the one named
    const int introducer = in.peek();
    if (introducer < 0 || introducer == gifstream::kTrailer) {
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
        result = dump_extension(in, listing, run);
        break;
      case gifstream::kImageSeparator:
        result = dump_image(in, listing, run);
        break;
      default:
        run.unknown_byte = introducer;
        listing.unknown_block(static_cast<std::uint8_t>(introducer));
        if (run.options.read_to_end) hand_on_rest(in, listing);
        return kUnknownBlock;
    }
    if (result != kOk) return result;
  }
}

Result inspect(gifstream::ByteSource& input, Listing& listing, gifstream::ByteSink* copy,
               const Options& options, std::string_view input_name,
               std::span<const std::uint8_t> mapped, WalkEnd* end) {
  std::optional<Reader> reader;
  if (mapped.empty()) {
    reader.emplace(input);
  } else {
    reader.emplace(input, mapped);
  }
  Reader& in = *reader;
  listing.attach(&in);
  RunState run{options, CopyStream(copy)};
  std::array<std::uint8_t, gifstream::Header::kSize> bytes{};
  Result result;
  if (in.read(bytes) < bytes.size()) {
    result = in.failed() ? kInputReadFailed : kHeaderShort;  // a folder is no short file
  } else {
    const auto header = gifstream::Header::decode(bytes);
    if (!header.has_gif_signature()) {
      result = kNotGif;
    } else if (!header.has_known_version()) {
      result = kUnknownVersion;
    } else {
      run.copy.write(bytes);
      listing.signature(header, input_name);
      result = walk_after_header(in, listing, run);
    }
  }
  if (end != nullptr) {
    *end = WalkEnd{.header = bytes,
                   .block_offset = run.block_offset,
                   .end_offset = in.position(),
                   .unknown_byte = run.unknown_byte,
                   .trailer = run.trailer,
                   .cut = run.cut};
  }
  if (result == kOk && run.copy.failed()) result = kCopyFailed;
  if (result == kOk && in.failed()) result = kInputReadFailed;
  listing.attach(nullptr);
  return result;
}

}  // namespace inspector
