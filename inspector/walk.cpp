#include "inspector/walk.h"

#include <array>

#include "gifstream/blocks.h"

namespace inspector {

using gifstream::field;

Result walk_after_header(Reader& in, Listing& listing, RunState& run) {
  constexpr std::size_t kSize = gifstream::LogicalScreenDescriptor::kSize;
  const auto bytes = in.take(kSize);
  if (bytes.size() < kSize) return kScreenDescriptorShort;
  run.copy.write(bytes);
  const auto screen = gifstream::LogicalScreenDescriptor::decode(bytes.first<kSize>());
  listing.logical_screen(screen);

  Result result = kOk;
  if (field(screen.packed, gifstream::kGlobalColorTableFlag)) {
    const std::size_t declared =
        gifstream::color_table_bytes(field(screen.packed, gifstream::kGlobalColorTableSize));
    const auto got = in.take(declared);
    const auto table = got.first(got.size() - got.size() % gifstream::kColorEntrySize);
    if (table.empty()) {
      result = kGlobalColorTableEmpty;  // the input has ended, so the end step follows
    } else {
      run.copy.write(table);
      listing.global_color_table(table);
    }
  }

  for (;;) {
    const std::uint64_t offset = in.position();
    const int introducer = in.peek();
    if (introducer < 0 || introducer == gifstream::kTrailer) {
      // Bytes after the Trailer are not read; the copy gets a Trailer in either case.
      const std::uint8_t trailer = gifstream::kTrailer;
      run.copy.write({&trailer, 1});
      listing.end_of_stream(offset, introducer == gifstream::kTrailer);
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
        listing.unknown_block(static_cast<std::uint8_t>(introducer));
        return kUnknownBlock;
    }
    if (result != kOk) return result;
  }
}

Result inspect(gifstream::ByteSource& input, Listing& listing, gifstream::ByteSink* copy,
               const Options& options, std::string_view input_name) {
  Reader in(input);
  RunState run{options, CopyStream(copy)};
  std::array<std::uint8_t, gifstream::Header::kSize> bytes;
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
  if (result == kOk && run.copy.failed()) result = kCopyFailed;
  if (result == kOk && in.failed()) result = kInputReadFailed;
  return result;
}

}  // namespace inspector
