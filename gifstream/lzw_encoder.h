// Streaming LZW encoder for the Table Based Image Data of one image: pixel rows in, the LZW
// Minimum Code Size byte, data sub-blocks and Block Terminator out, in constant memory (a hash
// of the 4096-entry code table, a buffer of code bytes and one output buffer). By default a
// plain greedy encoder; an LzwPolicy says where a given stream departs from that, so that its
// bytes come back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "gifstream/lzw_decoder.h"
#include "gifstream/streams.h"

namespace gifstream {

// How an encoder departs from the plain greedy one. Places are pixel positions in stream order
// (0 is the first pixel): a code "at" N is the one whose string begins with pixel N, a clear at
// N comes before that code (at the pixel count: before the end code). The default is the plain
// greedy encoder: a clear code first, a clear whenever the table is full, the end code,
// sub-blocks of 255 bytes.
struct LzwPolicy {
  bool first_clear = true;
  // The table's next free entry (the decoder's count) at which the encoder clears before its
  // next data code: 4096 is when the table is full, 4095 one entry early. 0 keeps a full table
  // (a deferred clear): then only `clears` places clear codes.
  std::uint16_t clear_at = kLzwTableSize;
  // Further clear codes, at these places, ascending; a place given twice has two clears.
  std::vector<std::uint64_t> clears;
  // Codes that are not the greedy choice: at this place, a match of `length` pixels, shorter
  // than the longest one the table has. Ascending.
  struct Match {
    std::uint64_t at = 0;
    std::uint16_t length = 0;
    bool operator==(const Match&) const = default;
  };
  std::vector<Match> matches;
  bool end_code = true;
  // The unused high bits of the last code's byte.
  std::uint8_t padding = 0;
  // Bytes after the last code's byte, as some encoders leave them.
  std::vector<std::uint8_t> trailing;
  // Sub-block sizes, in runs: `count` sub-blocks of `size` data bytes; a count of 0 (last run
  // only) repeats the size to the end. After the runs, 255. The last sub-block holds what is left.
  struct SubBlockRun {
    std::uint8_t size = 255;
    std::uint64_t count = 0;
    bool operator==(const SubBlockRun&) const = default;
  };
  std::vector<SubBlockRun> sub_blocks;

  bool operator==(const LzwPolicy&) const = default;
  bool is_plain_greedy() const { return *this == LzwPolicy{}; }
  // How many entries its lists hold, a measure of how far a stream is from the default.
  std::size_t entries() const {
    return clears.size() + matches.size() + sub_blocks.size() + trailing.size();
  }
};

enum class LzwEncodeResult : std::uint8_t {
  kOk,
  kBadMinCodeSize,  // not 2 to 11 (lzw_unambiguous_code_size)
  kBadPolicy,       // clear_at not 0 or above the first free entry; a sub-block size of 0
  kPixelTooLarge,   // a pixel index does not fit the minimum code size
  kWriteFailed,     // the sink refused a write; nothing more is written
};

class LzwEncoder {
 public:
  // Writes to `out`, which must outlive the encoder, as must `policy` when given (null: the
  // default). Checks its arguments at once: result() tells, and a bad one writes nothing.
  LzwEncoder(unsigned min_code_size, ByteSink& out, const LzwPolicy* policy = nullptr);
  LzwEncoder(const LzwEncoder&) = delete;
  LzwEncoder& operator=(const LzwEncoder&) = delete;
  ~LzwEncoder();

  // Starts another image on the same sink, keeping the buffers.
  LzwEncodeResult reset(unsigned min_code_size, const LzwPolicy* policy = nullptr);

  // The next pixels in stream order (rows one after another, in any split).
  LzwEncodeResult pixels(std::span<const std::uint8_t> run);
  // Writes the last code, the end code, the last sub-block and the Block Terminator.
  LzwEncodeResult finish();
  // From the next code on, the default policy: no further clears or matches of the policy,
  // sub-blocks of 255 bytes, the end code, no padding or trailing bytes. For a policy that no
  // longer fits its pixels (an edited image).
  void drop_policy();

  LzwEncodeResult result() const { return result_; }
  // False when the pixels did not fit the policy's matches (an edited image) or left some of
  // its clears, matches or sub-block runs unused: the stream is still valid, but not the one
  // the policy was taken from. misfit_at() is the place where that was first seen.
  bool fits_policy() const { return fits_policy_; }
  std::uint64_t misfit_at() const { return misfit_at_; }
  std::uint64_t codes_written() const { return code_index_; }
  std::uint64_t bytes_written() const { return bytes_written_; }

 private:
  struct Tables;
  LzwEncodeResult start(unsigned min_code_size, const LzwPolicy* policy);
  std::size_t stretch_room() const;
  template <bool kFull>
  const std::uint8_t* stretch(const std::uint8_t* p, const std::uint8_t* stop);
  void step(std::uint8_t pixel);
  void emit(unsigned code);
  void emit_data(unsigned code);
  void clear_table();
  void begin_match(std::uint8_t pixel, int previous);
  void open_run();
  bool clear_due();
  void put_byte(std::uint8_t b);
  void cut_sub_blocks();
  void close_sub_block();
  bool flush_output();
  std::uint16_t next_match_limit();
  void misfit();
  LzwEncodeResult pixel_too_large();

  ByteSink& out_;
  std::unique_ptr<Tables> t_;
  const LzwPolicy* policy_ = nullptr;
  LzwEncodeResult result_ = LzwEncodeResult::kOk;
  bool fits_policy_ = true;
  std::uint64_t misfit_at_ = 0;
  std::uint64_t place_ = 0;  // pixels taken before the one being looked at

  unsigned min_code_size_ = 0;
  unsigned clear_code_ = 0;
  unsigned width_ = 0;
  // The newest entry of the table, the one the decoder makes on reading the next code: one
  // below the first free entry after a clear, kLzwTableSize once the table is full.
  unsigned entry_ = 0;
  int current_ = -1;  // the code of the match being extended, -1 before the first pixel
  std::uint16_t current_length_ = 0;
  std::uint16_t match_limit_ = 0;  // 0: no limit on this match
  // The slot that the lookup which ended the match found, for the entry the next code makes.
  bool probed_ = false;
  std::size_t probed_slot_ = 0;
  std::uint64_t code_index_ = 0;
  // The bits of the last code's byte, fewer than 8: the whole bytes are in the code buffer.
  std::uint64_t bit_buffer_ = 0;
  unsigned bit_count_ = 0;
  std::size_t next_clear_ = 0, next_match_ = 0, next_run_ = 0;
  std::uint64_t run_left_ = 0;
  unsigned sub_block_size_ = 255;
  std::size_t sub_block_start_ = 0;  // where the open sub-block's size byte is in the buffer
  std::uint64_t bytes_written_ = 0;
  bool finished_ = false;
};

}  // namespace gifstream
