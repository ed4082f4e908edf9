// The greedy encoder's code table, (prefix code, pixel) -> code, shared by the encoder and the
// analyser that follows it. Not part of the interface.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "gifstream/lzw_decoder.h"

namespace gifstream::lzw_detail {

class LzwHash {
 public:
  LzwHash() { wipe(); }

  // Empties the table: a slot of an older generation is free, so this costs nothing but a count.
  void clear() {
    if (++generation_ == kGenerations) wipe();
  }
  // The code of (prefix, pixel), or -1.
  int find(unsigned prefix, unsigned pixel) const {
    const std::uint32_t key = make_key(prefix, pixel);
    for (std::size_t s = slot(key);; s = (s + 1) & (kSize - 1)) {
      if (keys_[s] == key) return codes_[s];
      if ((keys_[s] >> kGenerationShift) != generation_) return -1;
    }
  }
  // Enters (prefix, pixel) -> code; a pair already there takes the new code: false then.
  bool insert(unsigned prefix, unsigned pixel, unsigned code) {
    const std::uint32_t key = make_key(prefix, pixel);
    for (std::size_t s = slot(key);; s = (s + 1) & (kSize - 1)) {
      if (keys_[s] == key) {
        codes_[s] = static_cast<std::uint16_t>(code);
        return false;
      }
      if ((keys_[s] >> kGenerationShift) != generation_) {
        keys_[s] = key;
        codes_[s] = static_cast<std::uint16_t>(code);
        return true;
      }
    }
  }

 private:
  static constexpr std::size_t kSize = 4 * kLzwTableSize;  // at most a quarter full
  static constexpr unsigned kGenerationShift = 20;         // generation, prefix, pixel
  static constexpr std::uint32_t kGenerations = 1u << (32 - kGenerationShift);

  std::uint32_t make_key(unsigned prefix, unsigned pixel) const {
    return (generation_ << kGenerationShift) | (prefix << 8) | pixel;
  }
  static std::size_t slot(std::uint32_t key) {
    return static_cast<std::size_t>(((key & 0xFFFFFu) * 2654435761u) >> 18) & (kSize - 1);
  }
  void wipe() {
    keys_.fill(0);
    generation_ = 1;
  }

  std::array<std::uint32_t, kSize> keys_;
  std::array<std::uint16_t, kSize> codes_;
  std::uint32_t generation_ = 1;
};

}  // namespace gifstream::lzw_detail
