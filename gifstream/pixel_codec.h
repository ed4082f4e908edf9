// Pixels to and from an image's LZW code stream. The encoder is greedy unless told otherwise: a
// short list of encoding lines (clears where they fall, codes that are not the longest match,
// sub-block sizes) makes it give back the stream another encoder wrote. The analyser reads a
// stream and says which lines those are.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "gifstream/blocks.h"
#include "gifstream/streams.h"

namespace gifstream {

inline constexpr unsigned kMaxCodes = 4096;
inline constexpr unsigned kMaxCodeWidth = 12;
inline constexpr unsigned kMinPixelCodeSize = 2;  // smaller ones decoders disagree on
inline constexpr unsigned kMaxPixelCodeSize = 8;  // a pixel is a byte
inline constexpr unsigned kNoCode = 0xFFFF;

constexpr bool is_pixel_code_size(unsigned code_size) {
  return code_size >= kMinPixelCodeSize && code_size <= kMaxPixelCodeSize;
}

// The string table both sides of a stream keep: for each code its prefix code, last pixel,
// first pixel and length, and the first code made for each (prefix, pixel) pair, in a hash
// small enough to stay in the cache.
class CodeTable {
 public:
  CodeTable();
  // hashed: the pairs are looked up (an encoder, or an analyser finding lines); a plain
  // decoder needs only the strings.
  void reset(unsigned code_size, bool hashed = true);
  unsigned clear_code() const { return clear_; }
  unsigned end_code() const { return clear_ + 1; }
  unsigned next() const { return next_; }
  bool full() const { return next_ >= kMaxCodes; }
  bool is_live(unsigned code) const { return code < clear_ || (code > clear_ + 1 && code < next_); }
  unsigned find(unsigned prefix, unsigned pixel) const {
    const std::uint32_t key = (prefix << 8) | pixel;
    for (std::uint32_t h = slot_of(key);; h = (h + 1) & (kSlots - 1)) {
      const std::uint32_t s = slots_[h];
      if (s == kEmpty) return kNoCode;
      if ((s >> 12) == key) return s & 0xFFF;
    }
  }
  // The same, and where the pair would go when it has no code.
  unsigned find(unsigned prefix, unsigned pixel, std::uint32_t& slot) const {
    const std::uint32_t key = (prefix << 8) | pixel;
    for (std::uint32_t h = slot_of(key);; h = (h + 1) & (kSlots - 1)) {
      const std::uint32_t s = slots_[h];
      if (s == kEmpty) {
        slot = h;
        return kNoCode;
      }
      if ((s >> 12) == key) return s & 0xFFF;
    }
  }
  // Makes code next() from a pair that find() found no code for, in the slot it gave.
  void add_at(std::uint32_t slot, unsigned prefix, unsigned pixel);
  // Makes code next() from the pair; not when full. True when the pair had a code already.
  bool add(unsigned prefix, unsigned pixel, bool hashed = true);
  unsigned prefix(unsigned code) const { return prefix_[code]; }
  unsigned last(unsigned code) const { return last_[code]; }
  unsigned first(unsigned code) const { return first_[code]; }
  unsigned length(unsigned code) const { return length_[code]; }
  unsigned max_index(unsigned code) const { return max_[code]; }
  // The code a longest-match walk over its own pixels reaches.
  bool canonical(unsigned code) const { return canonical_[code] != 0; }
  // The code's pixels, first to last; out has room for length(code).
  void expand(unsigned code, std::uint8_t* out) const;

 private:
  // Four times the codes, so that a probe ends soon; a slot is (prefix << 8 | pixel) << 12 | code.
  static constexpr std::uint32_t kSlots = 4 * kMaxCodes;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
  static std::uint32_t slot_of(std::uint32_t key) {
    return ((key & 0xFF) << 6 ^ key >> 8) & (kSlots - 1);
  }
  std::vector<std::uint32_t> slots_;
  std::vector<std::uint16_t> prefix_, length_;
  std::vector<std::uint8_t> last_, first_, max_, canonical_;
  unsigned clear_ = 4, next_ = 6;
  unsigned roots_ = 0;
  friend class StreamAnalyser;  // its first pass keeps only the lengths
};

// One encoding line: a clear code before the code that begins at pixel `at` (stream order), or
// the code that begins there.
struct CodeLine {
  enum Kind : std::uint8_t { kClear, kCode };
  Kind kind;
  std::uint64_t at;
  unsigned code = 0;
};
// The data sub-blocks from number `block` on (0 is the first) carry `size` bytes.
struct BlockLine {
  std::uint64_t block;
  unsigned size;
};

// Writes the code stream of the pixels handed to it as data sub-blocks (no Block Terminator).
class PixelEncoder {
 public:
  explicit PixelEncoder(ByteSink& out) : out_(out) {}
  // code_size: is_pixel_code_size(). listed_clears: clears only where a line says, none
  // first and none when the table is full, which is then kept.
  void begin(unsigned code_size, bool listed_clears);
  // Lines in stream order; each before the pixels it is about.
  void add_line(const CodeLine& line) { lines_.push_back(line); }
  void add_block_line(const BlockLine& line) { block_lines_.push_back(line); }
  // How the stream ends: without the End of Information code, the value of the unused high
  // bits of its last byte, bytes after that byte. Dropped once the lines stopped matching.
  void set_no_end() { no_end_ = !diverged_; }
  void set_pad(unsigned pad) { pad_ = diverged_ ? 0 : pad; }
  void add_tail(std::span<const std::uint8_t> bytes) {
    if (!diverged_) tail_.insert(tail_.end(), bytes.begin(), bytes.end());
  }
  // Pixels below 1 << code_size. False when a write failed.
  bool put(std::span<const std::uint8_t> pixels);
  bool finish();
  // The lines stopped matching the pixels (an edit): from there on the default policy.
  bool diverged() const { return diverged_; }
  std::uint64_t diverged_at() const { return diverged_at_; }
  std::uint64_t position() const { return pos_; }

 private:
  void start_code(unsigned pixel);
  void end_code(unsigned next_pixel, bool has_next);
  void emit(unsigned code);
  void put_byte(std::uint8_t b);
  bool flush_block();
  void diverge();

  ByteSink& out_;
  CodeTable table_;
  std::deque<CodeLine> lines_;
  std::deque<BlockLine> block_lines_;
  unsigned code_size_ = 8;
  unsigned width_ = 9;
  unsigned decoder_next_ = 0;  // the next code as the decoder will have it
  bool fresh_ = true;          // no data code since the last clear
  bool listed_clears_ = false;
  bool clear_due_ = false;
  unsigned cur_ = kNoCode;
  // A code a line asks for: its pixels' codes from the first, and how many are matched.
  std::vector<std::uint16_t> chain_;
  unsigned target_length_ = 0, matched_ = 0;
  std::uint64_t pos_ = 0;
  std::uint64_t bits_ = 0;
  unsigned bit_count_ = 0;
  SubBlockBuffer block_{};
  unsigned block_fill_ = 0;
  unsigned block_size_ = 255;
  std::uint64_t block_index_ = 0;
  bool write_failed_ = false;
  bool no_end_ = false;
  unsigned pad_ = 0;
  std::vector<std::uint8_t> tail_;
  bool diverged_ = false;
  std::uint64_t diverged_at_ = 0;
};

// Why a stream is not given as pixels.
enum class StreamFault : std::uint8_t {
  kNone,
  kBadCode,        // a code the table does not hold yet
  kTooManyPixels,  // more pixels than the image has
  kTooFewPixels,   // the End of Information code comes early
  kNoEnd,          // the data end before the last pixel
  kCodeSize,       // a code size outside 2 to 8
  kIndexBeyondTable,
};
std::string_view fault_text(StreamFault fault);

// What the analyser hands on as it reads: pixels in stream order and encoding lines, each
// line before the pixels it is about.
class StreamListener {
 public:
  virtual ~StreamListener() = default;
  virtual void pixels(std::span<const std::uint8_t> pixels) = 0;
  virtual void code_line(const CodeLine& line) = 0;
  virtual void block_line(const BlockLine& line) = 0;
  // The stream has no End of Information code, or the unused bits after it are not 0.
  virtual void end_line(bool no_end, unsigned pad) = 0;
  // Bytes after the byte that holds the last code.
  virtual void tail(std::span<const std::uint8_t> bytes) = 0;
};

// Decodes a stream, a sub-block at a time, and finds the lines that make PixelEncoder give it
// back. A first pass (no listener needed) says whether it decodes cleanly and whether the
// default clears fit; a second, with the mode chosen, hands on pixels and lines.
class StreamAnalyser {
 public:
  StreamAnalyser() = default;
  // colors: entries of the color table in use, pixels at or beyond it are a fault.
  void begin(unsigned code_size, std::uint64_t pixel_count, unsigned colors, bool listed_clears,
             StreamListener* listener);
  // One data sub-block's bytes; `last`: the chain's terminator follows it.
  void put_block(std::span<const std::uint8_t> data, bool last);
  // After the last sub-block: the fault, or kNone.
  StreamFault finish();
  bool default_clears_fit() const { return default_clears_fit_; }

 private:
  void code(unsigned c);
  // The code before is done: its line when it is not the greedy choice, then its pixels.
  void settle_pending(bool forced_boundary, bool extendable);
  void flush_pixels();  // before any line, so that lines and pixels keep their order
  std::size_t scan(std::span<const std::uint8_t> data);
  std::size_t scan_lines(std::span<const std::uint8_t> data);
  bool hashed() const { return listener_ != nullptr; }
  static constexpr std::size_t kOutChunk = std::size_t{1} << 16;
  void fail(StreamFault f) {
    if (fault_ == StreamFault::kNone) fault_ = f;
  }

  CodeTable table_;
  StreamListener* listener_ = nullptr;
  unsigned code_size_ = 8, width_ = 9, colors_ = 256;
  bool listed_ = false;
  bool fresh_ = true;
  bool started_ = false;  // any code seen
  bool last_was_clear_ = false;
  bool ended_ = false;  // End of Information seen
  bool data_seen_ = false;
  bool reset_due_ = false;  // a clear read, its reset put off until the next code
  bool default_clears_fit_ = true;
  unsigned prev_ = kNoCode;  // the last data code, for the table
  // The code whose pixels wait for its greediness to be known.
  unsigned pending_ = kNoCode;
  std::uint64_t pending_at_ = 0;
  std::uint64_t pos_ = 0, total_ = 0;
  std::uint64_t bits_ = 0;
  unsigned bit_count_ = 0;
  std::uint64_t block_index_ = 0;
  unsigned block_size_ = 255;
  StreamFault fault_ = StreamFault::kNone;
  std::unique_ptr<std::uint8_t[]> out_;  // pixels not yet handed on
  std::size_t out_size_ = 0;
};

// Interlaced row order: the display row of the n-th row in the stream.
std::uint32_t interlaced_row(std::uint32_t n, std::uint32_t height);

}  // namespace gifstream
