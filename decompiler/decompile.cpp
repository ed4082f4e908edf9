#include "decompiler/decompile.h"

#include <array>

#include "inspector/results.h"
#include "inspector/walk.h"

namespace decompiler {

namespace {
// Counts what the walk reads, so that bytes behind the Trailer can be told.
class CountingSource final : public gifstream::ByteSource {
 public:
  explicit CountingSource(gifstream::ByteSource& inner) : inner_(inner) {}
  std::size_t read(std::span<std::uint8_t> bytes) override {
    const std::size_t n = inner_.read(bytes);
    count_ += n;
    return n;
  }
  bool failed() const override { return inner_.failed(); }
  std::uint64_t count() const { return count_; }

 private:
  gifstream::ByteSource& inner_;
  std::uint64_t count_ = 0;
};
}  // namespace

bool is_not_a_gif(std::uint8_t walk_result) {
  return walk_result == inspector::kHeaderShort || walk_result == inspector::kNotGif ||
         walk_result == inspector::kUnknownVersion ||
         walk_result == inspector::kScreenDescriptorShort;
}

Decompiled decompile(gifstream::ByteSource& gif, inspector::TextOut* script, NoteSink& notes,
                     Target target) {
  CountingSource input(gif);
  ScriptListing listing(script, notes, target);
  Decompiled d;
  d.walk_result = inspector::inspect(input, listing, nullptr, inspector::Options{}, "");
  std::array<std::uint8_t, 1 << 14> rest;
  while (input.read(rest) > 0) {
  }
  d.input_size = input.count();
  if (!is_not_a_gif(d.walk_result)) listing.finish(d.walk_result, d.input_size);
  return d;
}

}  // namespace decompiler
