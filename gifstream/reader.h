// The input of every walk over a GIF stream: a buffer of its own over any ByteSource, with
// look-ahead and a 64-bit position; the Header rule, the color table, and the data sub-block
// chain, read or looked over. Every walker reads these parts through the routines below.
//
// A chain is a run of sub-blocks, each a size byte s and s data bytes, ended by the Block
// Terminator (a size byte of 0). The routines below are the only ones that step through it; a
// chain read elsewhere (in the look-ahead, or through a file's own offsets) is read through a
// second Reader over those bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "gifstream/blocks.h"
#include "gifstream/streams.h"

namespace gifstream {

class Reader {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 16;

  explicit Reader(ByteSource& source) : source_(source) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The byte `ahead` places on without consuming it, or -1 when the input ends before it.
  int peek(std::size_t ahead = 0) {
    if (end_ - begin_ <= ahead && !fill(ahead + 1)) return -1;
    return buffer_[begin_ + ahead];
  }
  // Consumes up to n <= kBufferSize bytes, fewer only where the input ends, and returns them in
  // place. The view lasts until the next call on the reader.
  std::span<const std::uint8_t> take(std::size_t n);
  // Reads until `out` is full or the source yields nothing; returns the count read.
  std::size_t read(std::span<std::uint8_t> out);
  // The bytes at hand from `ahead` bytes on, as far as earlier peeks filled the buffer; the view
  // lasts until the next call on the reader.
  std::span<const std::uint8_t> at_hand(std::size_t ahead) const {
    const std::size_t from = std::min(begin_ + ahead, end_);
    return {buffer_.data() + from, end_ - from};
  }
  std::uint64_t position() const { return position_; }
  bool failed() const { return source_.failed(); }

 private:
  // Tries to have at least n bytes at hand; false when the source ran dry first.
  bool fill(std::size_t n);

  ByteSource& source_;
  std::size_t begin_ = 0, end_ = 0;
  std::uint64_t position_ = 0;
  std::array<std::uint8_t, kBufferSize> buffer_;  // left uninitialised: only filled bytes are read
};

// What a Header is, by the one rule every program maps to its own result.
enum class HeaderRead {
  kKnownVersion,  // the signature "GIF" and the version 87a or 89a
  kOtherVersion,  // the signature "GIF" and another version, which most decoders read on
  kNotGif,        // another signature
  kCut,           // the input ends before the Header's last byte
  kReadFailed,    // a read error before the Header's last byte
};

// Reads the Header into `bytes`, zero past the end of a short input.
HeaderRead read_header(Reader& in, std::array<std::uint8_t, Header::kSize>& bytes);

// A color table as far as the input holds it; the views last as Reader::take's.
struct ColorTableRead {
  std::span<const std::uint8_t> entries;  // the whole entries
  std::span<const std::uint8_t> partial;  // the bytes of a last entry cut short
  bool cut = false;                       // the input ends before the table's last byte
};

// Reads the color table that a packed byte's size field declares.
ColorTableRead read_color_table(Reader& in, unsigned size_field);

enum class SubBlockRead {
  kData,        // a sub-block with 1 to 255 data bytes
  kTerminator,  // the Block Terminator
  kCut,         // the input ended before the sub-block's last byte, or before its size byte
};

// Reads one sub-block with its size byte; `bytes` views it in place (see Reader::take), the
// size byte first. For kCut it views what could be read, which is consumed (often nothing).
SubBlockRead read_sub_block(Reader& in, std::span<const std::uint8_t>& bytes);
// The same, copied into `buffer`.
SubBlockRead read_sub_block(Reader& in, SubBlockBuffer& buffer);

// How a chain ends, as far as a scan could look.
enum class ChainEnd {
  kTerminated,      // by a Block Terminator
  kAtBoundary,      // the input ends where a size byte should be: no terminator, nothing lost
  kInsideSubBlock,  // the input ends inside a sub-block
  kBeyond,          // past the scan's limit
};

struct ChainExtent {
  ChainEnd end;
  std::uint64_t bytes;  // up to the end, the terminator included; 0 for kInsideSubBlock, kBeyond
};

// Looks over the chain whose first size byte is byte_at(0), at no byte from `limit` on.
// byte_at(i) is the byte i places on, or -1 where there is none (the input ends there, or that
// byte cannot be read). Reads only the size bytes and the last byte of each sub-block.
template <class ByteAt>
ChainExtent scan_chain(ByteAt&& byte_at, std::uint64_t limit) {
  std::uint64_t at = 0;
  for (;;) {
    if (at >= limit) return {ChainEnd::kBeyond, 0};
    const int size = byte_at(at);
    if (size < 0) return {ChainEnd::kAtBoundary, at};
    if (size == 0) return {ChainEnd::kTerminated, at + 1};
    const std::uint64_t last = at + static_cast<std::uint64_t>(size);
    if (last >= limit) return {ChainEnd::kBeyond, 0};
    if (byte_at(last) < 0) return {ChainEnd::kInsideSubBlock, 0};
    at = last + 1;
  }
}

// The chain whose first size byte is `ahead` bytes on, as far as the reader's look-ahead goes.
inline ChainExtent scan_chain(Reader& in, std::size_t ahead) {
  if (ahead >= Reader::kBufferSize) return {ChainEnd::kBeyond, 0};
  return scan_chain([&in, ahead](std::uint64_t i) { return in.peek(ahead + i); },
                    Reader::kBufferSize - ahead);
}

}  // namespace gifstream
