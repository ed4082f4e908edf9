#include "decompiler/file_scout.h"

#include <unistd.h>

#include <cerrno>

#include "gifstream/reader.h"

namespace decompiler {

bool FileScout::ends_inside_sub_block(std::uint64_t offset) {
  // A read error reads as the end there: the walk meets it and fails the run.
  const auto at = [this, offset](std::uint64_t i) { return byte_at(offset + i); };
  return gifstream::scan_chain(at, UINT64_MAX).end == gifstream::ChainEnd::kInsideSubBlock;
}

std::size_t FileScout::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n =
        ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

int FileScout::byte_at(std::uint64_t at) {
  if (at >= size_) return -1;
  if (at < start_ || at >= start_ + filled_) {
    const ssize_t n = ::pread(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(at));
    if (n <= 0) return -1;
    start_ = at;
    filled_ = static_cast<std::size_t>(n);
  }
  return buffer_[at - start_];
}

}  // namespace decompiler
