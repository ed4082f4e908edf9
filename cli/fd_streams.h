// Streams over file descriptors. A call that an interrupt breaks fails; others are retried.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "gifstream/streams.h"

namespace cli {

class FdSource final : public gifstream::ByteSource {
 public:
  // before_read, when given, runs before every read(2).
  explicit FdSource(int fd, std::function<void()> before_read = {})
      : fd_(fd), before_read_(std::move(before_read)) {}
  std::size_t read_some(std::span<std::uint8_t> bytes) override;  // one read(2)
  bool failed() const override { return error_ != 0; }
  int error() const { return error_; }  // errno of the failure, 0 if none

 private:
  int fd_;
  std::function<void()> before_read_;
  int error_ = 0;
};

// Unbuffered, for callers that do their own buffering. The first failure sticks.
class FdSink final : public gifstream::ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  bool write(std::span<const std::uint8_t> bytes) override;
  bool closed_by_reader() const override { return error_ == EPIPE; }
  int error() const override { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

// Buffered writer over a file descriptor. The first failure sticks: every later write fails.
class FileSink final : public gifstream::ByteSink {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 16;
  explicit FileSink(int fd, std::size_t buffer_size = kBufferSize);
  bool write(std::span<const std::uint8_t> bytes) override;
  bool flush();
  bool ok() const { return error_ == 0; }
  int error() const override { return error_; }  // errno of the first failure, 0 if none
  bool closed_by_reader() const override { return error_ == EPIPE; }

 private:
  int fd_;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;
  int error_ = 0;
};

// Writes all `size` bytes; 0 when done, else the errno of the failure (EIO for a write of
// nothing). EINTR is retried unless the run was interrupted.
int write_all(int fd, const std::uint8_t* data, std::size_t size);

}  // namespace cli
