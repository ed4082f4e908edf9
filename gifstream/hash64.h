// A fast 64-bit hash of bytes for telling files apart: stable across runs, machines and
// versions, never a guard against a change made on purpose. The bytes are taken as 8-byte
// little-endian words (the last one zero-filled), each mixed in as h = rotl(h ^ w * K1, 29) *
// K2 from h = kSeed; the value is h ^ length (in bytes), avalanched by three xor-shifts and two
// multiplications. Fed in pieces of any size, it comes to the same value.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace gifstream {

class Hash64 {
 public:
  static constexpr std::uint64_t kSeed = 0x9e3779b97f4a7c15u;
  static constexpr std::uint64_t kK1 = 0x87c37b91114253d5u, kK2 = 0x4cf5ad432745937fu;

  void add(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    length_ += n;
    while (pending_bytes_ != 0 && n > 0) {
      take_byte(*p++);
      --n;
    }
    std::uint64_t h = h_;
    for (; n >= 8; p += 8, n -= 8) h = mix(h, load(p));
    h_ = h;
    for (; n > 0; --n) take_byte(*p++);
  }
  void add_byte(std::uint8_t b) { add({&b, 1}); }
  std::uint64_t value() const {
    std::uint64_t h = pending_bytes_ != 0 ? mix(h_, pending_) : h_;
    h ^= length_;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdu;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53u;
    h ^= h >> 33;
    return h;
  }

 private:
  static std::uint64_t mix(std::uint64_t h, std::uint64_t w) {
    return std::rotl(h ^ (w * kK1), 29) * kK2;
  }
  static std::uint64_t load(const std::uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      return w;
    } else {
      std::uint64_t w = 0;
      for (int i = 7; i >= 0; --i) w = (w << 8) | p[i];
      return w;
    }
  }
  void take_byte(std::uint8_t b) {
    pending_ |= std::uint64_t{b} << (8 * pending_bytes_);
    if (++pending_bytes_ == 8) {
      h_ = mix(h_, pending_);
      pending_ = 0;
      pending_bytes_ = 0;
    }
  }

  std::uint64_t h_ = kSeed;
  std::uint64_t pending_ = 0;
  unsigned pending_bytes_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace gifstream
