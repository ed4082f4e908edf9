// The scout of a regular file: where its long chains end, read at their offsets beside the walk.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "decompiler/decompile.h"

namespace decompiler {

// Reads the file through its own buffer, never moving the descriptor's offset.
class FileScout final : public ChainScout {
 public:
  FileScout(int fd, std::uint64_t size) : fd_(fd), size_(size), buffer_(1 << 16) {}
  bool ends_inside_sub_block(std::uint64_t offset) override;
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  int byte_at(std::uint64_t at);
  int fd_;
  std::uint64_t size_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t start_ = 0;
  std::size_t filled_ = 0;
};

}  // namespace decompiler
