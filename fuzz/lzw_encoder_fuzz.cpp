// The LZW encoder under arbitrary policies and pixels: its stream always decodes to the pixels,
// and a stream that fits its policy comes back byte for byte through the analyser.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gifstream/lzw_analyser.h"
#include "gifstream/lzw_decoder.h"
#include "gifstream/lzw_encoder.h"
#include "gifstream/streams.h"
#include "lzw_fuzz_support.h"

namespace {

using lzw_fuzz::Bytes;
using lzw_fuzz::fail;
using lzw_fuzz::Keep;

// Takes bytes off the front of the input.
struct Input {
  const std::uint8_t* p;
  std::size_t left;
  unsigned byte() {
    if (left == 0) return 0;
    --left;
    return *p++;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  Input in{data, size};
  // Byte 0: the code size, 2 to 11; 1: flags; 2: padding; 3, 4, 5: how many clears, matches and
  // sub-block runs follow, two bytes each (a place step and a length or size); the rest are
  // pixels, and how the encoder is handed them.
  const unsigned mcs = gifstream::kLzwMinCodeSizeLow + in.byte() % 10;
  const unsigned flags = in.byte();
  gifstream::LzwPolicy policy;
  policy.first_clear = !(flags & 1);
  policy.end_code = !(flags & 2);
  const unsigned first_free = (1u << mcs) + 2;
  switch ((flags >> 2) & 3) {
    case 0:
      break;
    case 1:
      policy.clear_at = 0;
      break;
    case 2:
      policy.clear_at = 4095;
      break;
    default:
      policy.clear_at = static_cast<std::uint16_t>(first_free + 1 + (flags >> 4) * 200);
      break;
  }
  policy.padding = static_cast<std::uint8_t>(in.byte());
  const unsigned clears = in.byte() % 8, matches = in.byte() % 8, runs = in.byte() % 4;
  std::uint64_t at = 0;
  for (unsigned i = 0; i < clears; ++i) {
    at += in.byte() * 3u + in.byte() % 2;
    policy.clears.push_back(at);
  }
  at = 0;
  for (unsigned i = 0; i < matches; ++i) {
    at += 1 + in.byte() * 2u;
    policy.matches.push_back({at, static_cast<std::uint16_t>(1 + in.byte() % 4)});
  }
  for (unsigned i = 0; i < runs; ++i)
    policy.sub_blocks.push_back({static_cast<std::uint8_t>(1 + in.byte() % 255), in.byte() % 5u});
  // Bytes after an end code only: with none they would be read as codes.
  if ((flags & 0x40) && policy.end_code) policy.trailing = {0x00, 0x3B};
  const std::size_t piece = 1 + (flags >> 7) * 6;
  Bytes pixels(in.p, in.p + in.left);
  for (std::uint8_t& p : pixels) p = static_cast<std::uint8_t>(p & ((1u << std::min(mcs, 8u)) - 1));

  gifstream::MemorySink out;
  gifstream::LzwEncoder e(mcs, out, &policy);
  if (e.result() != gifstream::LzwEncodeResult::kOk) {
    if (!out.bytes().empty()) fail("a refused policy wrote something");
    return 0;
  }
  // As the builder does with edited rows, bit 5 drops the policy once the pixels left it.
  for (std::size_t i = 0; i < pixels.size(); i += piece) {
    const bool fitted = e.fits_policy();
    e.pixels(std::span(pixels).subspan(i, std::min(piece, pixels.size() - i)));
    if ((flags & 0x20) && fitted && !e.fits_policy()) e.drop_policy();
  }
  if (e.finish() != gifstream::LzwEncodeResult::kOk) fail("the encoder failed");

  // Take the chain apart: the code size, sub-blocks of 1 to 255 bytes, the Block Terminator.
  const Bytes& chain = out.bytes();
  if (chain.empty() || chain[0] != mcs) fail("no code size byte");
  gifstream::LzwAnalyser a(mcs, pixels.size());
  Keep decoded;
  gifstream::LzwDecoder d(mcs, pixels.size(), &decoded);
  std::size_t p = 1;
  while (p < chain.size() && chain[p] != 0) {
    if (p + 1 + chain[p] > chain.size()) fail("a sub-block runs past the chain");
    const std::span<const std::uint8_t> block(chain.data() + p + 1, chain[p]);
    d.feed(block);
    a.sub_block(block);
    p += std::size_t{1} + chain[p];
  }
  if (p + 1 != chain.size()) fail("the chain does not end at its Block Terminator");
  d.finish();
  // Without an end code the last byte's padding may read as codes of a small width, after the
  // image's pixels.
  if (decoded.got != pixels) fail("the stream does not decode to its pixels");
  for (const auto& f : d.faults()) {
    using K = gifstream::LzwFaultKind;
    const bool expected =
        f.kind == K::kFullTableKept || f.kind == K::kMinCodeSize ||
        (!policy.end_code && (f.kind == K::kNoEndCode || f.kind == K::kTooManyPixels ||
                              f.kind == K::kCodeBeyondTable)) ||
        (!policy.trailing.empty() && f.kind == K::kDataAfterEndCode);
    if (!expected) fail("the stream has a fault its policy does not explain");
  }
  gifstream::LzwPolicy found;
  const gifstream::LzwAnalysis r = a.finish(found);
  if (e.fits_policy() && policy.end_code && r != gifstream::LzwAnalysis::kReproducible)
    fail("a stream that fits its policy has none to the analyser");
  if (r == gifstream::LzwAnalysis::kReproducible) {
    gifstream::MemorySink again;
    gifstream::LzwEncoder e2(mcs, again, &found);
    e2.pixels(pixels);
    e2.finish();
    if (again.bytes() != chain) fail("the analyser's policy does not give back the bytes");
  }
  return 0;
}
