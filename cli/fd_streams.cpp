/*
 * Moves bytes between descriptors and the program, turning short writes and broken calls into one
 * lasting errno per stream. Both sinks write through write_all(). FileSink adds a buffer and can
 * let the kernel copy a run of another file, falling back to reading and writing it. Its end_
 * counts buffered bytes as well, so alignment is judged by where the next byte will land.
 */
#include "cli/fd_streams.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "cli/signals.h"

namespace cli {

int write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR && !interrupted()) continue;
      return errno;
    }
    // Without this, a write that takes nothing would repeat for ever.
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Returns 0 at the end of the input and on failure alike; failed() tells them apart.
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

ssize_t copy_range(int in_fd, off_t* in_offset, int out_fd, std::size_t size) {
  return ::copy_file_range(in_fd, in_offset, out_fd, nullptr, size, 0);
}

bool kernel_copy_pays(int in_fd, int out_fd) {
  struct stat in, out;
  struct statfs fs;
  // A failed query counts as no, so the answer is true only for a file system known to gain.
  if (::fstat(in_fd, &in) != 0 || ::fstat(out_fd, &out) != 0 || in.st_dev != out.st_dev ||
      ::fstatfs(out_fd, &fs) != 0)
    return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case BTRFS_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case OCFS2_SUPER_MAGIC:
    case NFS_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case CEPH_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

namespace {
constexpr std::uint64_t kPage = 4096;
}  // namespace

FileSink::FileSink(int fd, std::size_t buffer_size, CopyRange copy)
    : fd_(fd), buffer_(buffer_size), copy_(copy) {
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  end_ = at < 0 ? 0 : static_cast<std::uint64_t>(at);
  if (at < 0) copy_ = nullptr;  // a pipe or a device: written
}

bool FileSink::kernel_copies_at(std::uint64_t offset) const {
  // The unsigned difference may wrap, yet its remainder holds because 4096 divides 2^64: offset
  // 100 and end_ 8292 differ by -8192, which gives 0.
  return copy_ != nullptr && (offset - end_) % kPage == 0;
}

bool FileSink::copy_from(int in_fd, std::uint64_t offset, std::uint64_t size) {
  // The kernel writes at the descriptor's offset, so buffered bytes must be there first. This also
  // frees the buffer for the fallback loop.
  if (!flush()) return false;
  if (offset > INT64_MAX - size) {
    error_ = EOVERFLOW;
    return false;
  }
  // Both loops advance in_offset. If the kernel copies 1 MiB of 3 and then refuses, the second
  // loop goes on at offset + 1 MiB with 2 MiB left.
  auto in_offset = static_cast<off_t>(offset);
  std::uint64_t left = size;
  while (left > 0 && copy_ != nullptr) {
    if (interrupted()) {
      error_ = EINTR;
      return false;
    }
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, kKernelCopyChunk));
    const ssize_t n = copy_(in_fd, &in_offset, fd_, chunk);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 also ends kernel copying; if the input is really too short, the pread below
    // finds out and reports ENODATA.
    if (n <= 0) {
      copy_ = nullptr;  // refused: the rest goes through the buffer
    } else {
      left -= static_cast<std::uint64_t>(n);
      end_ += static_cast<std::uint64_t>(n);
    }
  }
  // What the kernel did not copy, read into the (flushed) buffer and written from there.
  while (left > 0) {
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer_.size()));
    const ssize_t n = ::pread(in_fd, buffer_.data(), chunk, in_offset);
    if (n < 0 && errno == EINTR && !interrupted()) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : ENODATA;
      return false;
    }
    used_ = static_cast<std::size_t>(n);
    end_ += used_;
    if (!flush()) return false;
    in_offset += n;
    left -= static_cast<std::uint64_t>(n);
  }
  return true;
}

bool FileSink::flush() {
  if (error_ != 0) return false;
  const std::size_t n = used_;
  used_ = 0;
  error_ = write_all(fd_, buffer_.data(), n);
  return error_ == 0;
}

bool FileSink::write(std::span<const std::uint8_t> bytes) {
  if (error_ != 0) return false;
  end_ += bytes.size();
  if (bytes.size() <= buffer_.size() - used_) {
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return true;
  }
  // The waiting bytes go first to keep the order. Then a piece at least as large as the buffer is
  // written directly, and a smaller one starts the buffer anew.
  if (!flush()) return false;
  if (bytes.size() >= buffer_.size()) {
    error_ = write_all(fd_, bytes.data(), bytes.size());
    return error_ == 0;
  }
  std::memcpy(buffer_.data(), bytes.data(), bytes.size());
  used_ = bytes.size();
  return true;
}

}  // namespace cli
