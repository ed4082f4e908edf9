/*
 * Turns partial and interrupted system calls into whole transfers with one lasting error per
 * stream. Both sinks go through write_all(), which loops until the bytes are out. FileSink puts a
 * buffer in front of it and has no destructor that writes, so its owner must call flush() at the
 * end.
 */
#include "cli/fd_streams.h"

#include <unistd.h>

#include <cstring>

#include "cli/signals.h"

namespace cli {

int write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      // A signal that is not an interrupt of the run is retried from where data and size stand, so
      // no byte goes out twice.
      if (errno == EINTR && !interrupted()) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

std::size_t FdSource::read_some(std::span<std::uint8_t> bytes) {
  if (error_ != 0 || bytes.empty()) return 0;
  if (before_read_) before_read_();
  for (;;) {
    if (interrupted()) {
      error_ = EINTR;
      return 0;
    }
    const ssize_t n = ::read(fd_, bytes.data(), bytes.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) {
      error_ = errno;
      return 0;
    }
  }
}

bool FdSink::write(std::span<const std::uint8_t> bytes) {
  if (error_ == 0) error_ = write_all(fd_, bytes.data(), bytes.size());
  return error_ == 0;
}

FileSink::FileSink(int fd, std::size_t buffer_size) : fd_(fd), buffer_(buffer_size) {}

bool FileSink::flush() {
  if (error_ != 0) return false;
  const std::size_t n = used_;
  used_ = 0;
  error_ = write_all(fd_, buffer_.data(), n);
  return error_ == 0;
}

bool FileSink::write(std::span<const std::uint8_t> bytes) {
  if (error_ != 0) return false;
  if (bytes.size() <= buffer_.size() - used_) {
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return true;
  }
  if (!flush()) return false;
  // The buffer is empty here, so a piece at least as large goes directly to the descriptor without
  // overtaking earlier bytes.
  if (bytes.size() >= buffer_.size()) {
    error_ = write_all(fd_, bytes.data(), bytes.size());
    return error_ == 0;
  }
  std::memcpy(buffer_.data(), bytes.data(), bytes.size());
  used_ = bytes.size();
  return true;
}

}  // namespace cli
