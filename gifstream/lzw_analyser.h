// Finds the smallest LzwPolicy under which LzwEncoder gives back a raster's exact bytes, by
// decoding the raster as it streams and following, code by code, what a greedy encoder would
// have done in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "gifstream/lzw_decoder.h"
#include "gifstream/lzw_encoder.h"

namespace gifstream {

enum class LzwAnalysis : std::uint8_t {
  kReproducible,    // the policy gives back the bytes
  kFaulty,          // the raster does not decode cleanly: decoder().faults() says why
  kNotReachable,    // a code the encoder's table cannot reach (a duplicate string's twin)
  kPaddingTooLong,  // a whole byte or more of padding after the last code
  kTooIrregular,    // the policy would need more than kMaxPolicyEntries entries
};

class LzwAnalyser {
 public:
  // A bound on the policy's lists, so that memory stays bounded whatever the input.
  static constexpr std::size_t kMaxPolicyEntries = std::size_t{1} << 16;

  // `pixels`, when given, receives the decoded pixels on the way.
  LzwAnalyser(unsigned min_code_size, std::uint64_t pixel_count, LzwPixelSink* pixels = nullptr);
  LzwAnalyser(const LzwAnalyser&) = delete;
  LzwAnalyser& operator=(const LzwAnalyser&) = delete;
  ~LzwAnalyser();

  // One data sub-block's data bytes (1 to 255 of them), in chain order; `position` places its
  // first byte for the decoder's faults.
  void sub_block(std::span<const std::uint8_t> data, std::uint64_t position);
  void sub_block(std::span<const std::uint8_t> data) { sub_block(data, decoder_.bytes_fed()); }
  // After the last sub-block: kReproducible fills `policy`.
  LzwAnalysis finish(LzwPolicy& policy);

  const LzwDecoder& decoder() const { return decoder_; }

 private:
  class Follower;
  std::unique_ptr<Follower> follower_;
  LzwDecoder decoder_;
};

}  // namespace gifstream
