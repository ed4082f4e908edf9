#include "inspector/reader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace inspector {
namespace {

// Mapped bytes are handed back in steps of this many, once the walk is past them.
constexpr std::size_t kReleaseStep = std::size_t{1} << 18;

}  // namespace

void Reader::leave_mapping() {
  const std::size_t rest = end_ - begin_;  // fewer than asked for, so below kBufferSize
  std::memcpy(buffer_.data(), data_ + begin_, rest);
  release_behind();
  data_ = buffer_.data();
  begin_ = 0;
  end_ = rest;
  mapped_ = false;
}

void Reader::release_behind() {
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t upto = begin_ / page * page;
  if (upto <= released_) return;
  // Only the resident pages go: the mapping stays, and would read the file again.
  (void)::madvise(const_cast<std::uint8_t*>(data_) + released_, upto - released_, MADV_DONTNEED);
  released_ = upto;
}

bool Reader::fill(std::size_t n) {
  if (mapped_) {
    if (end_ - begin_ >= n) return true;
    leave_mapping();  // the file may have grown since it was mapped: read on to its end
  }
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (end_ < n) {
    const std::size_t got = source_.read_some({buffer_.data() + end_, buffer_.size() - end_});
    if (got == 0) return false;
    end_ += got;
  }
  return true;
}

std::span<const std::uint8_t> Reader::take(std::size_t n) {
  if (mapped_ && begin_ - released_ >= kReleaseStep) release_behind();
  if (end_ - begin_ < n) (void)fill(n);
  const std::size_t k = std::min(n, end_ - begin_);
  const std::span<const std::uint8_t> bytes{data_ + begin_, k};
  begin_ += k;
  position_ += k;
  return bytes;
}

std::size_t Reader::read(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    if (begin_ == end_) {
      if (!mapped_) begin_ = end_ = 0;
      if (!fill(1)) break;
    }
    const std::size_t n = std::min(out.size() - done, end_ - begin_);
    std::memcpy(out.data() + done, data_ + begin_, n);
    begin_ += n;
    position_ += n;
    done += n;
  }
  return done;
}

SubBlockRead read_sub_block(Reader& in, std::span<const std::uint8_t>& bytes) {
  const int size = in.peek();
  bytes = {};
  if (size < 0) return SubBlockRead::kCut;
  const std::size_t want = static_cast<std::size_t>(size) + 1;
  const std::span<const std::uint8_t> got = in.take(want);
  if (got.size() < want) return SubBlockRead::kCut;
  bytes = got;
  return size == 0 ? SubBlockRead::kTerminator : SubBlockRead::kData;
}

SubBlockRead read_sub_block(Reader& in, gifstream::SubBlockBuffer& buffer) {
  std::span<const std::uint8_t> bytes;
  const SubBlockRead r = read_sub_block(in, bytes);
  std::copy(bytes.begin(), bytes.end(), buffer.begin());
  return r;
}

}  // namespace inspector
