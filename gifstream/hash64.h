// A fast 64-bit hash of bytes for telling files apart (FNV-1a): stable across runs, machines
// and versions, never for security.
#pragma once

#include <cstdint>
#include <span>

namespace gifstream {

class Hash64 {
 public:
  static constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325u;
  static constexpr std::uint64_t kPrime = 0x100000001b3u;

  void add(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = h_;
    for (const std::uint8_t b : bytes) h = (h ^ b) * kPrime;
    h_ = h;
  }
  void add_byte(std::uint8_t b) { h_ = (h_ ^ b) * kPrime; }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = kOffsetBasis;
};

static_assert(Hash64::kOffsetBasis != 0);

}  // namespace gifstream
