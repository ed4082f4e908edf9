// The compositor over arbitrary bytes under each profile, read whole and in pieces: every frame
// is the canvas's size, the same however the input was read, and a canvas stays in its limit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gifstream/compositor.h"
#include "gifstream/streams.h"
#include "inspector/frame_listing.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

constexpr std::uint64_t kMaxPixels = 1 << 20;  // small files, small canvases: a fast fuzzer

// A digest of every frame, and their count.
class Digest final : public gifstream::FrameSink {
 public:
  bool frame(const gifstream::Frame& f) override {
    if (f.rgba.size() != std::size_t{f.width} * f.height * 4) fail("a frame of another size");
    if (std::uint64_t{f.width} * f.height > kMaxPixels) fail("a canvas beyond the limit");
    if (f.index != count) fail("frames out of order");
    for (const std::uint8_t b : f.rgba) hash = (hash ^ b) * 1099511628211u;
    hash ^= f.shown_for;
    ++count;
    return true;
  }
  std::uint64_t hash = 14695981039346656037u;
  std::uint64_t count = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // Byte 0: the profile (low bits) and the read pattern of the second reading.
  const auto& profiles = gifstream::kCompositorProfiles;
  const gifstream::CompositorProfile& profile = *profiles[data[0] % profiles.size()];
  const std::vector<std::size_t> split = gifstream::split_pattern(data[0]);
  const std::span<const std::uint8_t> gif(data + 1, size - 1);

  gifstream::MemorySource whole(gif);
  Digest first;
  gifstream::Compositor a(profile, first, kMaxPixels);
  const auto r1 = inspector::compose(whole, a);

  gifstream::SplitSource pieces(gif, split);
  Digest second;
  gifstream::Compositor b(profile, second, kMaxPixels);
  const auto r2 = inspector::compose(pieces, b);
  if (r1 != r2 || first.count != second.count || first.hash != second.hash)
    fail("the frames depend on how the input was read");
  if (a.state() != b.state()) fail("the compositor's end depends on how the input was read");
  return 0;
}
