// Streams over file descriptors. A call that an interrupt breaks fails; others are retried.
#pragma once

#include <sys/types.h>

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

// Copies up to `size` bytes of the file open as `in_fd` from *in_offset on (which it advances)
// to the file open as `out_fd` at its file offset, inside the kernel: copy_file_range(2)'s
// contract, its result and errno.
using CopyRange = ssize_t (*)(int in_fd, off_t* in_offset, int out_fd, std::size_t size);
ssize_t copy_range(int in_fd, off_t* in_offset, int out_fd, std::size_t size);
// The kernel's copy from the file open as `in_fd` into the one open as `out_fd` pays: both lie
// on one file system that shares blocks between files or copies on its server. Elsewhere
// (ext4, tmpfs) it moves each page through a pipe of its own, which costs more than writing
// the bytes that were just read.
bool kernel_copy_pays(int in_fd, int out_fd);

// Buffered writer over a file descriptor. The first failure sticks: every later write fails.
class FileSink final : public gifstream::ByteSink {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 16;
  // The most one kernel copy moves: an interrupt is looked for between two.
  static constexpr std::size_t kKernelCopyChunk = std::size_t{1} << 20;

  explicit FileSink(int fd, std::size_t buffer_size = kBufferSize, CopyRange copy = copy_range);
  bool write(std::span<const std::uint8_t> bytes) override;
  // Writes the `size` bytes that the regular file open as `in_fd` holds from `offset` on, after
  // the buffered ones: the kernel copies them. Where it refuses (another file system, a kind of
  // file it cannot copy), they are read with pread(2) and written, and so is every later run.
  // Fails with ENODATA when the input no longer holds them all; an interrupt between two
  // chunks fails it with EINTR.
  bool copy_from(int in_fd, std::uint64_t offset, std::uint64_t size);
  // A run that the input holds from `offset` on, written next, would be copied by the kernel:
  // it has not refused a copy, and the run lies at the same place within a page in the output
  // as in the input, so that whole pages move (and a file system that shares blocks between
  // files can share them). Where it lies otherwise, a page is copied in two pieces, which costs
  // more than writing it.
  bool kernel_copies_at(std::uint64_t offset) const;
  bool flush();
  bool ok() const { return error_ == 0; }
  int error() const override { return error_; }  // errno of the first failure, 0 if none
  bool closed_by_reader() const override { return error_ == EPIPE; }

 private:
  int fd_;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;
  int error_ = 0;
  CopyRange copy_;     // nullptr once the kernel has refused a copy
  std::uint64_t end_;  // the file offset after the bytes taken, the buffered ones too
};

// Writes all `size` bytes; 0 when done, else the errno of the failure (EIO for a write of
// nothing). EINTR is retried unless the run was interrupted.
int write_all(int fd, const std::uint8_t* data, std::size_t size);

}  // namespace cli
