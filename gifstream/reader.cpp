/*
 * Buffers a byte source and, on top of that, reads the Header, a color table and the sub-blocks of
 * a chain. Bytes enter at end_ through fill and leave at begin_ through take or read, which also
 * advance position_, so position_ counts the bytes consumed and not those merely buffered. A later
 * fill may move the unread bytes, which ends the life of a view from take.
 */
#include "gifstream/reader.h"

#include <algorithm>
#include <cstring>

namespace gifstream {

bool Reader::fill(std::size_t n) {
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // A source may give less than asked, hence the loop; what came before it ran dry stays buffered
  // for take to hand on.
  while (end_ < n) {
    const std::size_t got = source_.read_some({buffer_.data() + end_, buffer_.size() - end_});
    if (got == 0) return false;
    end_ += got;
  }
  return true;
}

std::span<const std::uint8_t> Reader::take(std::size_t n) {
  if (end_ - begin_ < n) (void)fill(n);
  // Counted after fill, which may have moved begin_ and end_.
  const std::size_t k = std::min(n, end_ - begin_);
  const std::span<const std::uint8_t> bytes{buffer_.data() + begin_, k};
  begin_ += k;
  position_ += k;
  return bytes;
}

std::size_t Reader::read(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    if (begin_ == end_) {
      begin_ = end_ = 0;
      if (!fill(1)) break;
    }
    const std::size_t n = std::min(out.size() - done, end_ - begin_);
    std::memcpy(out.data() + done, buffer_.data() + begin_, n);
    begin_ += n;
    position_ += n;
    done += n;
  }
  return done;
}

HeaderRead read_header(Reader& in, std::array<std::uint8_t, Header::kSize>& bytes) {
  bytes.fill(0);
  if (in.read(bytes) < bytes.size())
    return in.failed() ? HeaderRead::kReadFailed : HeaderRead::kCut;  // a folder is no short file
  const Header header = Header::decode(bytes);
  if (!header.has_gif_signature()) return HeaderRead::kNotGif;
  return header.has_known_version() ? HeaderRead::kKnownVersion : HeaderRead::kOtherVersion;
}

ColorTableRead read_color_table(Reader& in, unsigned size_field) {
  const std::size_t declared = color_table_bytes(size_field);
  const auto got = in.take(declared);
  // Of 5 bytes, 5 - 5 % 3 = 3 are whole entries and 2 the partial one.
  const std::size_t whole = got.size() - got.size() % kColorEntrySize;
  return {got.first(whole), got.subspan(whole), got.size() < declared};
}

SubBlockRead read_sub_block(Reader& in, std::span<const std::uint8_t>& bytes) {
  const int size = in.peek();
  bytes = {};
  if (size < 0) return SubBlockRead::kCut;
  // Peeking leaves the size byte in place, so one take views it together with its data: 256 bytes
  // for a size of 255.
  const std::size_t want = static_cast<std::size_t>(size) + 1;
  bytes = in.take(want);
  if (bytes.size() < want) return SubBlockRead::kCut;
  return size == 0 ? SubBlockRead::kTerminator : SubBlockRead::kData;
}

SubBlockRead read_sub_block(Reader& in, SubBlockBuffer& buffer) {
  std::span<const std::uint8_t> bytes;
  const SubBlockRead r = read_sub_block(in, bytes);
  std::copy(bytes.begin(), bytes.end(), buffer.begin());
  return r;
}

}  // namespace gifstream
