// The scout of a regular file: where its long chains end, read at their offsets beside the walk.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <vector>

#include "decompiler/decompile.h"

namespace decompiler {

// Reads the file through its own buffer, never moving the descriptor's offset. Offsets count
// from the descriptor's offset when the scout is made: where the walk's first byte is.
class FileScout final : public ChainScout {
 public:
  // `size` is the file's when the run began; its offset and modification time are taken now.
  FileScout(int fd, std::uint64_t size);
  bool ends_inside_sub_block(std::uint64_t offset) override;
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;
  // True when the walk read other than the bytes from the start offset to `size`, or the
  // file's size or modification time differ from those at the start.
  bool input_changed(std::uint64_t bytes_read) override;

 private:
  int byte_at(std::uint64_t offset);
  int fd_;
  std::uint64_t size_;
  std::uint64_t base_ = 0;  // the file offset of the walk's first byte
  std::vector<std::uint8_t> buffer_;
  std::uint64_t start_ = 0;  // the file offset of buffer_[0]
  std::size_t filled_ = 0;
  timespec modified_{};
};

}  // namespace decompiler
