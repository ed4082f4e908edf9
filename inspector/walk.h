// The walk over a GIF stream: one routine per block kind, each reading, copying and listing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "gifstream/reader.h"
#include "gifstream/streams.h"
#include "inspector/listing.h"
#include "inspector/options.h"
#include "inspector/results.h"

namespace inspector {

using gifstream::read_sub_block;
using gifstream::Reader;
using gifstream::SubBlockRead;

// The copy: absent, or a sink whose first refused write is remembered and ends the copying.
class CopyStream {
 public:
  explicit CopyStream(gifstream::ByteSink* sink) : sink_(sink) {}
  void write(std::span<const std::uint8_t> bytes) {
    if (sink_ != nullptr && !failed_ && !held_ && !sink_->write(bytes)) failed_ = true;
  }
  // Bytes the walk has read can be copied by their offsets in the input (see ByteSink).
  bool copies_input(std::uint64_t offset) {
    return sink_ != nullptr && !failed_ && !held_ && sink_->copies_input(offset);
  }
  void copy_input(std::uint64_t offset, std::uint64_t size) {
    if (sink_ != nullptr && !failed_ && !held_ && !sink_->copy_input(offset, size)) failed_ = true;
  }
  // While held, what is written goes nowhere: a frame that leaves the copy.
  void hold(bool held) { held_ = held; }
  bool present() const { return sink_ != nullptr; }
  bool failed() const { return failed_; }

 private:
  gifstream::ByteSink* sink_;
  bool failed_ = false;
  bool held_ = false;
};

// The frames a walk read, and what its strips took from the copy that no listing shows.
struct CopyTally {
  std::uint64_t frames = 0;               // Image Descriptors read whole
  std::uint64_t lost_delays = 0;          // frames whose delay (not 0) a strip left out
  std::uint64_t lost_transparencies = 0;  // frames whose set Transparent Color Flag it left out
  std::uint64_t lost_icc_profiles = 0;    // ICC colour profiles left out by U
};

// What every block routine reads besides its input: set once per run, before the first byte.
struct RunState {
  Options options;
  CopyStream copy;
  std::uint64_t block_offset = 0;  // the first byte of the block being read
  bool trailer = false;            // the walk reached a Trailer
  int unknown_byte = -1;           // the byte that began no block, if one did
  CopyTally tally{};
  // Of the frame the next Image Descriptor begins: a graphic control block of it was copied
  // with room for a delay; a strip left out its delay or its transparency.
  bool control_copied = false;
  bool delay_lost = false, transparency_lost = false;
  // A graphic control block of a frame the copy drops was read: the plain text extensions up
  // to its image go with it.
  bool in_dropped_frame = false;
};

// Where a walk stopped, for the reason in words of how it ended.
struct WalkEnd {
  std::array<std::uint8_t, 6> header{};  // as read; zero past the end of a short file
  std::uint64_t block_offset = 0;        // the first byte of the block the walk was in
  std::uint64_t end_offset = 0;          // the input's position when the walk stopped
  int unknown_byte = -1;                 // the byte that began no block, if one did
  bool trailer = false;                  // the walk reached a Trailer
  CopyTally tally{};
};

// The head of every extension but a comment, framed as decoders frame it: the introducer, the
// label, and the first sub-block, whose size byte is the Block Size, with the bytes it counts,
// however many. The rest of the extension is the chain after it, read to its terminator; after
// a Block Size of 0 too, as some decoders read it (others end the extension there).
class FixedHead {
 public:
  static constexpr std::size_t kStart = 3;  // up to the Block Size
  std::span<const std::uint8_t> bytes() const { return {bytes_.data(), kStart + block_size()}; }
  std::size_t block_size() const { return bytes_[2]; }

 private:
  friend bool read_fixed_head(Reader& in, FixedHead& head);
  std::array<std::uint8_t, kStart + gifstream::kMaxSubBlockData> bytes_{};
};

// False when the input ends before the head's last byte; what could be read is consumed.
bool read_fixed_head(Reader& in, FixedHead& head);
// Reads a sub-block chain to its terminator, copying it when `copied`; false when the input
// ends inside it, and then a copied chain is closed.
bool pass_chain(Reader& in, CopyStream& copy, bool copied);
// Ends a copied chain that the input cut short, so that the copy reads as far as it goes.
void close_chain(CopyStream& copy);
// Writes `text` to the copy as a comment extension, in sub-blocks of up to 255 bytes.
void write_comment(CopyStream& copy, std::string_view text);

// The walk's result for what the Header is: kOk for a known version.
Result header_result(gifstream::HeaderRead header);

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
// itself succeeded. Allocates nothing but its copy of the options; safe to run on untrusted
// bytes.
// end, when given, receives where the walk stopped.
Result inspect(gifstream::ByteSource& input, Listing& listing, gifstream::ByteSink* copy,
               const Options& options, std::string_view input_name, WalkEnd* end = nullptr);

}  // namespace inspector
