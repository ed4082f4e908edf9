/*
 * Reads and writes file descriptors, retrying calls that a signal interrupted; a failed read is
 * kept in error_ and gives 0 bytes, as the end of the input does.
 */
#include "inspector/fd_streams.h"

#include <unistd.h>

#include <cerrno>

namespace inspector {

std::size_t FdSource::read(std::span<std::uint8_t> bytes) {
  if (error_ != 0) return 0;
  for (;;) {
    const ssize_t n = ::read(fd_, bytes.data(), bytes.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) {
      error_ = errno;
      return 0;
    }
  }
}

bool FdSink::write(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A write may take fewer bytes than asked, so the loop goes on with the rest.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace inspector
