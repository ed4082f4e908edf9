// The greedy encoder's code table, (prefix code, pixel) -> code. Not part of the interface.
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
    base_ = generation_ << kGenerationShift;
  }
  // Looks (prefix, pixel) up once: `code` is its code or -1, and the slot returned is where a
  // store() of the same pair goes, as long as nothing else is entered or cleared meanwhile.
  std::size_t probe(unsigned prefix, unsigned pixel, int& code) const {
    std::size_t at = 0;
    code = -1;
    look_up(
        slots_.data(), base_, pair_of(prefix, pixel),
        [&](std::size_t s, unsigned c) {
          at = s;
          code = static_cast<int>(c);
        },
        [&](std::size_t s) { at = s; });
    return at;
  }
  // Enters the pair probe() was asked about, in the slot it returned.
  void store(std::size_t at, unsigned prefix, unsigned pixel, unsigned code) {
    slots_[at] = packed(base_ | pair_of(prefix, pixel), code);
  }
  // Enters (prefix, pixel) -> code; a pair already there takes the new code: false then.
  bool insert(unsigned prefix, unsigned pixel, unsigned code) {
    int old;
    const std::size_t at = probe(prefix, pixel, old);
    store(at, prefix, pixel, code);
    return old < 0;
  }

  // The table as a loop that keeps it in registers uses it: the slots, and the base of this
  // generation's keys (a slot whose key is below it is free).
  std::uint64_t* slots() { return slots_.data(); }
  std::uint32_t base() const { return base_; }
  // A slot is one record, written with one store: the key (the generation's base and the pair)
  // in the low half, the code above it.
  static constexpr std::uint32_t pair_of(unsigned prefix, unsigned pixel) {
    return (prefix << 8) | pixel;
  }
  static constexpr std::uint64_t packed(std::uint32_t key, unsigned code) {
    return std::uint64_t{code} << 32 | key;
  }
  static constexpr bool holds(std::uint64_t slot, std::uint32_t key) {
    return static_cast<std::uint32_t>(slot) == key;
  }
  static constexpr unsigned code_in(std::uint64_t slot) {
    return static_cast<unsigned>(slot >> 32);
  }
  // Looks `pair` of this generation up in `slots`: calls hit(slot, code) when the table has it,
  // else miss(slot) with the free slot where it goes.
  template <typename Hit, typename Miss>
  static void look_up(const std::uint64_t* slots, std::uint32_t base, std::uint32_t pair, Hit hit,
                      Miss miss) {
    const std::uint32_t key = base | pair;
    // The pair spread over the table's bits, then the slots after it.
    for (std::size_t s = (pair * 2654435761u) >> (32 - kSizeBits);; s = (s + 1) & (kSize - 1)) {
      const std::uint64_t slot = slots[s];
      if (holds(slot, key)) return hit(s, code_in(slot));
      if (static_cast<std::uint32_t>(slot) < base) return miss(s);  // an older generation's
    }
  }

 private:
  static constexpr unsigned kSizeBits = 14;
  static constexpr std::size_t kSize = std::size_t{1} << kSizeBits;  // at most a quarter full
  static_assert(kSize >= 4 * kLzwTableSize);
  static constexpr unsigned kGenerationShift = 20;  // generation, prefix, pixel
  static constexpr std::uint32_t kGenerations = 1u << (32 - kGenerationShift);

  void wipe() {
    slots_.fill(0);
    generation_ = 1;
    base_ = generation_ << kGenerationShift;
  }

  std::array<std::uint64_t, kSize> slots_;
  std::uint32_t generation_ = 1;
  std::uint32_t base_ = 1u << kGenerationShift;
};

}  // namespace gifstream::lzw_detail
