// The walker's input: a buffer of its own over any ByteSource, with look-ahead and a 64-bit
// position.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "gifstream/blocks.h"
#include "gifstream/streams.h"

namespace inspector {

class Reader {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 16;

  explicit Reader(gifstream::ByteSource& source) : source_(source) {}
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
  std::uint64_t position() const { return position_; }
  bool failed() const { return source_.failed(); }

 private:
  // Tries to have at least n bytes at hand; false when the source ran dry first.
  bool fill(std::size_t n);

  gifstream::ByteSource& source_;
  std::size_t begin_ = 0, end_ = 0;
  std::uint64_t position_ = 0;
  std::array<std::uint8_t, kBufferSize> buffer_;  // left uninitialised: only filled bytes are read
};

enum class SubBlockRead {
  kData,        // a sub-block with 1 to 255 data bytes
  kTerminator,  // the Block Terminator
  kCut,         // the input ended inside the sub-block; what could be read is consumed
};

// Reads one sub-block with its size byte; `bytes` views it in place (see Reader::take), the
// size byte first, and is empty for kCut.
SubBlockRead read_sub_block(Reader& in, std::span<const std::uint8_t>& bytes);
// The same, copied into `buffer`.
SubBlockRead read_sub_block(Reader& in, gifstream::SubBlockBuffer& buffer);

}  // namespace inspector
