// Unbuffered streams over file descriptors: the walker and TextOut do their own buffering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "gifstream/streams.h"

namespace inspector {

class FdSource final : public gifstream::ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  std::size_t read(std::span<std::uint8_t> bytes) override;  // one read(2), retried on EINTR
  bool failed() const override { return error_ != 0; }
  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

class FdSink final : public gifstream::ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  bool write(std::span<const std::uint8_t> bytes) override;

 private:
  int fd_;
};

}  // namespace inspector
