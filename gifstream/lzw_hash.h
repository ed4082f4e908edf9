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
    int code;
    probe(prefix, pixel, code);
    return code;
  }
  // Looks (prefix, pixel) up once: `code` is its code or -1, and the slot returned is where a
  // store() of the same pair goes, as long as nothing else is entered or cleared meanwhile.
  std::size_t probe(unsigned prefix, unsigned pixel, int& code) const {
    const std::uint32_t key = make_key(prefix, pixel);
    for (std::size_t s = slot(key);; s = (s + 1) & (kSize - 1)) {
      const Slot& e = slots_[s];
      if (e.key == key) {
        code = e.code;
        return s;
      }
      if ((e.key >> kGenerationShift) != generation_) {
        code = -1;
        return s;
      }
    }
  }
  // Enters the pair probe() was asked about, in the slot it returned.
  void store(std::size_t at, unsigned prefix, unsigned pixel, unsigned code) {
    slots_[at] = {make_key(prefix, pixel), static_cast<std::int32_t>(code)};
  }
  // Enters (prefix, pixel) -> code; a pair already there takes the new code: false then.
  bool insert(unsigned prefix, unsigned pixel, unsigned code) {
    int old;
    const std::size_t at = probe(prefix, pixel, old);
    store(at, prefix, pixel, code);
    return old < 0;
  }

 private:
  static constexpr std::size_t kSize = 4 * kLzwTableSize;  // at most a quarter full
  static constexpr unsigned kGenerationShift = 20;         // generation, prefix, pixel
  static constexpr std::uint32_t kGenerations = 1u << (32 - kGenerationShift);

  // Key and code side by side: a lookup touches one cache line.
  struct Slot {
    std::uint32_t key;
    std::int32_t code;
  };

  std::uint32_t make_key(unsigned prefix, unsigned pixel) const {
    return (generation_ << kGenerationShift) | (prefix << 8) | pixel;
  }
  static std::size_t slot(std::uint32_t key) {
    return static_cast<std::size_t>(((key & 0xFFFFFu) * 2654435761u) >> 18) & (kSize - 1);
  }
  void wipe() {
    slots_.fill({0, 0});
    generation_ = 1;
  }

  std::array<Slot, kSize> slots_;
  std::uint32_t generation_ = 1;
};

}  // namespace gifstream::lzw_detail
