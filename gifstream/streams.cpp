#include "gifstream/streams.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace gifstream {

FileSink::FileSink(int fd, std::size_t buffer_size) : fd_(fd), buffer_(buffer_size) {}

bool FileSink::write_through(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    if (n == 0) {
      error_ = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool FileSink::flush() {
  if (error_ != 0) return false;
  const std::size_t n = used_;
  used_ = 0;
  return write_through(buffer_.data(), n);
}

bool FileSink::write(std::span<const std::uint8_t> bytes) {
  if (error_ != 0) return false;
  if (bytes.size() <= buffer_.size() - used_) {
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return true;
  }
  if (!flush()) return false;
  if (bytes.size() >= buffer_.size()) return write_through(bytes.data(), bytes.size());
  std::memcpy(buffer_.data(), bytes.data(), bytes.size());
  used_ = bytes.size();
  return true;
}

bool MemorySink::write(std::span<const std::uint8_t> bytes) {
  ++writes_;
  if (refuse_write_ > 0 && writes_ >= refuse_write_) return false;
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return true;
}

std::string MemorySink::hex() const { return to_hex(bytes_); }

std::size_t MemorySource::read(std::span<std::uint8_t> out) {
  const std::size_t n = std::min(out.size(), bytes_.size() - pos_);
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
  pos_ += n;
  return n;
}

std::size_t MemorySource::read_some(std::span<std::uint8_t> out) {
  std::size_t n = std::min(out.size(), bytes_.size() - pos_);
  if (chunk_ > 0) n = std::min(n, chunk_);
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
  pos_ += n;
  return n;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(bytes.size() * 3);
  for (std::uint8_t b : bytes) {
    if (!s.empty()) s += ' ';
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i + 1 < hex.size() + 1;) {
    if (i >= hex.size()) break;
    if (digit(hex[i]) < 0) {
      ++i;
      continue;
    }
    const int hi = digit(hex[i]);
    const int lo = i + 1 < hex.size() ? digit(hex[i + 1]) : -1;
    if (lo < 0) break;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

}  // namespace gifstream
