// Streaming LZW decoder for the Table Based Image Data of one image: fed the data bytes of the
// raster's sub-blocks as they are read, in any split, in constant memory (a 4096-entry code
// table and, when pixels are asked for, one run buffer). It reports each fault with the offset
// of the code where it happened and can hand out the pixels, the codes, or neither.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace gifstream {

inline constexpr unsigned kLzwMaxCodeBits = 12;
inline constexpr unsigned kLzwTableSize = 1u << kLzwMaxCodeBits;  // 4096 codes
// The LZW Minimum Code Sizes that decoders expect; 1 and 9 to 11 still decode (see LzwDecoder).
inline constexpr unsigned kLzwMinCodeSizeLow = 2;
inline constexpr unsigned kLzwMinCodeSizeHigh = 8;

constexpr unsigned lzw_clear_code(unsigned min_code_size) { return 1u << min_code_size; }
constexpr unsigned lzw_end_code(unsigned min_code_size) { return (1u << min_code_size) + 1; }
// True for the sizes whose codes fit the 12-bit table: 1 to 11.
constexpr bool lzw_decodable_code_size(unsigned min_code_size) {
  return min_code_size >= 1 && min_code_size < kLzwMaxCodeBits;
}

// The sizes whose codes every decoder that takes them reads alike: 2 to 11. Decoders differ on
// the code widths of size 1 and so on its pixels; no encoder here writes it.
constexpr bool lzw_unambiguous_code_size(unsigned min_code_size) {
  return min_code_size >= kLzwMinCodeSizeLow && lzw_decodable_code_size(min_code_size);
}

// Receives decoded pixel indices in stream order, a run at a time (never per code).
class LzwPixelSink {
 public:
  virtual ~LzwPixelSink() = default;
  // false stops the decoding: feed() and finish() then return LzwState::kStopped.
  virtual bool pixels(std::span<const std::uint8_t> run) = 0;
};

// One code as read from the stream.
struct LzwCode {
  std::uint16_t code = 0;
  std::uint16_t next_entry = 0;  // the table's next free entry when the code was read
  std::uint8_t width = 0;        // its length in bits
  std::uint8_t first = 0;        // the first pixel of its string (data codes only)
  std::uint16_t length = 0;      // the pixels of its string; 0 for the clear and end codes
};

// Receives the codes in stream order, a batch at a time.
class LzwCodeSink {
 public:
  virtual ~LzwCodeSink() = default;
  virtual void codes(std::span<const LzwCode> batch) = 0;
};

enum class LzwFaultKind : std::uint8_t {
  kMinCodeSize,       // LZW Minimum Code Size outside 2..8; fatal when not decodable (0, 12+)
  kCodeBeyondTable,   // a code above the table's next entry (or the first code after a clear
                      // not a pixel, or a pixel code beyond 255); fatal: decoders stop there
  kTooManyPixels,     // the codes give more pixels than the image has; the excess is dropped
  kTooFewPixels,      // the data (or the end code) comes before the image is full
  kNoEndCode,         // the data ends without an end code
  kDataAfterEndCode,  // whole bytes follow the byte that holds the end code
  kFullTableKept,     // a code read while the table is full: a deferred clear, legal but rare
};
inline constexpr std::size_t kLzwFaultKinds = 7;

// The first occurrence of one kind of fault. Offsets point at the byte that holds the code's
// first bit (for kNoEndCode: the end of the data; kDataAfterEndCode: the first byte after the
// end code; kMinCodeSize: the start of the data).
struct LzwFault {
  LzwFaultKind kind = LzwFaultKind::kMinCodeSize;
  std::uint64_t data_offset = 0;  // into the data bytes fed, counted from 0
  std::uint64_t position = 0;     // the same byte as the caller placed it (see feed)
  std::uint8_t bit = 0;           // the code's first bit within that byte, 0 = lowest
  std::uint64_t code_index = 0;   // codes read before it, clear and end codes included
  std::uint16_t code = 0;         // the code at fault, when there is one
  std::uint16_t next_entry = 0;   // the table's next free entry then
  // kTooManyPixels, kTooFewPixels: the pixels the data gives in all (once finished);
  // kDataAfterEndCode: the bytes after the end code (once finished); kMinCodeSize: the size.
  std::uint64_t amount = 0;
};

enum class LzwState : std::uint8_t {
  kDecoding,  // wants more data
  kEnded,     // the end code was read; later bytes are only counted (kDataAfterEndCode)
  kFailed,    // a fatal fault stopped the decoding; later bytes are only counted
  kStopped,   // the pixel sink refused a run
};

class LzwDecoder {
 public:
  // Decodes an image of `pixel_count` pixels (width x height). `pixels` and `codes` may be
  // null; they must outlive the decoder. With neither, nothing is materialised: the counts,
  // the faults and the largest pixel index come from the code table alone, which is fastest.
  LzwDecoder(unsigned min_code_size, std::uint64_t pixel_count, LzwPixelSink* pixels = nullptr,
             LzwCodeSink* codes = nullptr);
  LzwDecoder(const LzwDecoder&) = delete;
  LzwDecoder& operator=(const LzwDecoder&) = delete;
  ~LzwDecoder();

  // Starts another image with the same sinks, keeping the buffers.
  void reset(unsigned min_code_size, std::uint64_t pixel_count);

  // The next data bytes of the raster (sub-block contents without their size bytes), in any
  // split. `position` is where the caller places data[0] (e.g. its file offset), so that a
  // fault's position needs no mapping; without it positions are data offsets.
  LzwState feed(std::span<const std::uint8_t> data, std::uint64_t position);
  LzwState feed(std::span<const std::uint8_t> data) { return feed(data, bytes_fed_); }
  // After the last data byte: hands out the last pixels and notes kNoEndCode, kTooFewPixels
  // (neither after a fatal fault) and kDataAfterEndCode.
  LzwState finish();

  LzwState state() const { return state_; }
  // The faults found so far, the first of each kind, in the order they were found.
  std::span<const LzwFault> faults() const { return {faults_.data(), fault_count_}; }
  const LzwFault* fault(LzwFaultKind kind) const;
  std::uint64_t pixels_decoded() const { return pixels_; }  // beyond the image too
  // The largest pixel index of the image's pixels (the excess not counted); -1 when none.
  int max_index() const;
  std::uint64_t codes_read() const { return code_index_; }
  // True when the first code read was a clear code; some decoders refuse a stream without one.
  bool began_with_clear() const { return began_with_clear_; }
  std::uint64_t bytes_fed() const { return bytes_fed_; }
  // Once finished: the data offset just past the byte that holds the last code read (the end
  // code, or the last whole code when there is none); bytes after it are extra.
  std::uint64_t end_of_codes() const { return end_offset_; }
  // The bits of that byte after the code (0 to 7) and their value: an encoder pads with zeros.
  unsigned padding_bits() const { return padding_bits_; }
  unsigned padding_value() const { return padding_value_; }

 private:
  struct Tables;
  template <bool kPixels, bool kCodes>
  void decode(const std::uint8_t* p, const std::uint8_t* end);
  void overflow(unsigned code, unsigned length, std::uint64_t data_offset, unsigned bit);
  void check_code_size();
  void note(LzwFaultKind kind, std::uint64_t data_offset, unsigned bit, std::uint16_t code,
            std::uint64_t amount);
  bool flush_pixels();
  void flush_codes();
  std::uint64_t place(std::uint64_t data_offset) const;

  LzwPixelSink* pixel_sink_;
  LzwCodeSink* code_sink_;
  std::unique_ptr<Tables> t_;

  unsigned min_code_size_ = 0;
  std::uint64_t pixel_count_ = 0;
  LzwState state_ = LzwState::kDecoding;

  std::uint64_t bit_buffer_ = 0;
  unsigned bit_count_ = 0;
  unsigned width_ = 0;
  unsigned next_entry_ = 0;
  int previous_ = -1;     // the last data code since the last clear, -1 when none
  unsigned longest_ = 1;  // no entry of the table holds a longer string
  std::uint64_t pixels_ = 0;
  int max_index_ = -1;
  std::uint64_t code_index_ = 0;
  std::uint64_t bytes_fed_ = 0;
  std::uint64_t end_offset_ = 0;  // data offset just past the last code's byte
  unsigned padding_bits_ = 0, padding_value_ = 0;

  // The last few feeds (in Tables), so that a code that began in an earlier one is placed.
  struct Feed {
    std::uint64_t data_offset = 0, position = 0;
  };
  std::uint64_t feed_count_ = 0;
  bool code_size_noted_ = false;
  bool began_with_clear_ = false;
  // The first entry below 256 that this image may have changed (its strings, or its clear and
  // end codes and those above them, which hold no string); reset restores the pixel entries
  // from there on (all of them the first time).
  unsigned roots_written_from_ = 0;

  std::array<LzwFault, kLzwFaultKinds> faults_{};
  std::size_t fault_count_ = 0;
  unsigned fault_seen_ = 0;  // a bit per LzwFaultKind
};

}  // namespace gifstream
