// The repair of a damaged GIF stream: a copy that decoders read as its undamaged parts suggest,
// made with the fewest byte edits, each handed to an EditSink as it is made. One routine per
// class of damage; every byte that no edit names is copied as it was read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "gifstream/streams.h"
#include "inspector/raster_ahead.h"

namespace inspector {

// Receives the edits in ascending order of their offsets in the input, each as begin(), its
// deleted and inserted bytes in any number of pieces (all deleted ones first), and end(). The
// deleted bytes of one edit may be many (all that follows a Trailer): they come as they are read.
class EditSink {
 public:
  virtual ~EditSink() = default;
  // offset: the input's first deleted byte, or where the inserted bytes go; check: the name of
  // the check (as --check prints it) whose finding calls for the edit.
  virtual void begin(std::uint64_t offset, std::string_view check) = 0;
  virtual void deleted(std::span<const std::uint8_t> bytes) = 0;
  virtual void inserted(std::span<const std::uint8_t> bytes) = 0;
  // why: one sentence.
  virtual void end(std::string_view why) = 0;
};

// The classes of damage the repair mends, by the check that finds each.
enum class RepairClass : std::uint8_t {
  kNoTrailer,     // no-trailer: a Trailer appended
  kAfterTrailer,  // after-trailer: the bytes after the Trailer cut
  kTruncated,     // truncated: a block cut at the end cut back, a chain cut short closed
  kNoBlock,       // unknown-block: bytes that begin no block cut to the next block found
  kBlockSize,     // block-size: a misleading Block Size of a fixed head set
  kCodeSize,      // code-size: an LZW minimum code size outside 2 to 8 set
  kLoopTwice,     // loop-twice: a second loop extension cut
};
inline constexpr std::size_t kRepairClasses = 7;
inline constexpr std::array<std::string_view, kRepairClasses> kRepairCheckNames = {
    "no-trailer", "after-trailer", "truncated", "unknown-block",
    "block-size", "code-size",     "loop-twice"};

// What a repair did, by class.
struct RepairTally {
  struct Mended {
    std::uint64_t edits = 0, deleted = 0, inserted = 0;
  };
  std::array<Mended, kRepairClasses> by_class{};
  bool gif = false;  // the input began with a GIF Header (of any version), and so was repaired
  std::uint64_t input_bytes = 0, output_bytes = 0;
  std::uint64_t edits() const;
  std::uint64_t deleted() const;
  std::uint64_t inserted() const;
};

// Reads `input` to its end and writes the repaired stream to `out`, the edits to `edits`. An
// input that does not begin with a GIF Header is not repaired: nothing is written (gif false).
// Constant memory: nothing is held beyond the reader's buffer.
// With `tap`, the images of the copy are told to it as they are written.
RepairTally repair_stream(gifstream::ByteSource& input, gifstream::ByteSink& out, EditSink& edits,
                          RasterTap* tap = nullptr);

}  // namespace inspector
