/*
 * Answers questions about a file at offsets counted from where the walk starts. Chain scans go
 * byte by byte through one buffered window, while bulk reads bypass it and fill the caller's span.
 * The constructor records the start offset and modification time for the final change check, so it
 * must run before the walk reads.
 */
#include "decompiler/file_scout.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "gifstream/reader.h"

namespace decompiler {

FileScout::FileScout(int fd, std::uint64_t size) : fd_(fd), size_(size), buffer_(1 << 16) {
  struct stat st {};
  if (::fstat(fd_, &st) == 0) modified_ = st.st_mtim;
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  // A start past the end is clamped to size_, so byte_at() reports the end at once.
  if (at > 0) base_ = std::min(static_cast<std::uint64_t>(at), size_);
}

bool FileScout::ends_inside_sub_block(std::uint64_t offset) {
  // A read error reads as the end there: the walk meets it and fails the run.
  const auto at = [this, offset](std::uint64_t i) { return byte_at(offset + i); };
  return gifstream::scan_chain(at, UINT64_MAX).end == gifstream::ChainEnd::kInsideSubBlock;
}

std::size_t FileScout::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                              static_cast<off_t>(base_ + offset + done));
    if (n < 0 && errno == EINTR) continue;
    // End of file and a read error both stop here; the caller sees only a short count.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool FileScout::input_changed(std::uint64_t bytes_read) {
  struct stat st {};
  // With base_ 100 and size_ 1000, the walk must have read exactly 900 bytes.
  if (base_ + bytes_read != size_ || ::fstat(fd_, &st) != 0) return true;
  return static_cast<std::uint64_t>(st.st_size) != size_ || st.st_mtim.tv_sec != modified_.tv_sec ||
         st.st_mtim.tv_nsec != modified_.tv_nsec;
}

int FileScout::byte_at(std::uint64_t offset) {
  const std::uint64_t at = base_ + offset;
  if (at >= size_) return -1;
  // A miss refills from the wanted byte onward, so forward scans need one pread per window.
  if (at < start_ || at >= start_ + filled_) {
    const ssize_t n = ::pread(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(at));
    if (n <= 0) return -1;
    start_ = at;
    filled_ = static_cast<std::size_t>(n);
  }
  return buffer_[at - start_];
}

}  // namespace decompiler
