// The walk over a GIF stream: one routine per block kind, each reading, copying and listing.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "gifstream/streams.h"
#include "inspector/listing.h"
#include "inspector/options.h"
#include "inspector/reader.h"
#include "inspector/results.h"

namespace inspector {

// The copy: absent, or a sink whose first refused write is remembered and ends the copying.
class CopyStream {
 public:
  explicit CopyStream(gifstream::ByteSink* sink) : sink_(sink) {}
  void write(std::span<const std::uint8_t> bytes) {
    if (sink_ != nullptr && !failed_ && !sink_->write(bytes)) failed_ = true;
  }
  bool present() const { return sink_ != nullptr; }
  bool failed() const { return failed_; }

 private:
  gifstream::ByteSink* sink_;
  bool failed_ = false;
};

// What every block routine reads besides its input: set once per run, before the first byte.
struct RunState {
  Options options;
  CopyStream copy;
  std::uint64_t block_offset = 0;  // the first byte of the block being read
  bool cut = false;                // the input ended inside a chain or a color table
  bool trailer = false;            // the walk reached a Trailer
  int unknown_byte = -1;           // the byte that began no block, if one did
};

// Where a walk stopped, for the reason in words of how it ended.
struct WalkEnd {
  std::array<std::uint8_t, 6> header{};  // as read; zero past the end of a short file
  std::uint64_t block_offset = 0;        // the first byte of the block the walk was in
  std::uint64_t end_offset = 0;          // the input's position when the walk stopped
  int unknown_byte = -1;                 // the byte that began no block, if one did
  bool trailer = false;                  // the walk reached a Trailer
  bool cut = false;                      // the input ended inside a chain or a color table
};

// Each routine starts at the first byte of its block and leaves the input after its last byte.
Result walk_after_header(Reader& in, Listing& listing, RunState& run);
Result dump_image(Reader& in, Listing& listing, RunState& run);
Result dump_extension(Reader& in, Listing& listing, RunState& run);
Result dump_application_extension(Reader& in, Listing& listing, RunState& run);
Result dump_graphic_control(Reader& in, Listing& listing, RunState& run);
Result dump_comment(Reader& in, Listing& listing, RunState& run);
Result dump_plain_text(Reader& in, Listing& listing, RunState& run);

// A whole stream from its Header: checks and copies the Header, lists the signature and walks.
// A failed copy write gives kCopyFailed and a read error kInputReadFailed when the walk
// itself succeeded. Allocates nothing; safe to run on untrusted bytes.
// mapped, when not empty, holds the input's first bytes, read in place; `input` yields the bytes
// after them. Copy writes of input bytes then point into it.
// end, when given, receives where the walk stopped.
Result inspect(gifstream::ByteSource& input, Listing& listing, gifstream::ByteSink* copy,
               const Options& options, std::string_view input_name,
               std::span<const std::uint8_t> mapped = {}, WalkEnd* end = nullptr);

}  // namespace inspector
