// The LZW decoder and analyser over arbitrary raster bytes, in every sink mode and read split
// and against a plain code-by-code decoding, and the greedy encoder's streams decoded back to
// their pixels.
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
#include "lzw_plain_decoder.h"

namespace {

using lzw_fuzz::Bytes;
using lzw_fuzz::fail;
using lzw_fuzz::Keep;

// Holds the decoder, the analyser and the encoder against one another on the same input and aborts
// where they disagree. The raster is first decoded three times with different sinks and splits;
// decode packs each outcome into a Run, and the full one is the reference. The analyser then looks
// for a policy with which the encoder gives back the same chain. Last, the raster bytes are cut
// down to valid pixels, encoded without a policy and decoded again. Count sums codes and their
// lengths so that decode can test them against the decoder's own counters.
class Count final : public gifstream::LzwCodeSink {
 public:
  void codes(std::span<const gifstream::LzwCode> batch) override {
    n += batch.size();
    for (const auto& c : batch) pixels += c.length;
  }
  std::uint64_t n = 0, pixels = 0;
};

// A max_index of -1 stands for no pixel handed out, the same value the target works out for an
// empty pixel list. Without a pixel sink, pixels stays empty while decoded still counts.
struct Run {
  Bytes pixels;
  std::vector<gifstream::LzwFault> faults;
  gifstream::LzwState state{};
  int max_index = -1;
  std::uint64_t decoded = 0, codes = 0;
};

// An image decoded before, by the same decoder reset for the next: its stream and code size.
struct Before {
  std::span<const std::uint8_t> stream;
  unsigned mcs = 0;
  std::uint64_t count = 0;
};

// Feeds the data in the pieces of `split`; with_pixels/with_codes choose the sinks.
Run decode(std::span<const std::uint8_t> data, unsigned mcs, std::uint64_t count,
           const std::vector<std::size_t>& split, bool with_pixels, bool with_codes,
           const Before* before = nullptr) {
  Keep keep;
  Count codes;
  gifstream::LzwDecoder d(before ? before->mcs : mcs, before ? before->count : count,
                          with_pixels ? &keep : nullptr, with_codes ? &codes : nullptr);
  if (before) {
    d.feed(before->stream);
    d.finish();
    d.reset(mcs, count);
    keep.got.clear();
    codes = Count();
  }
  std::size_t at = 0, k = 0;
  while (at < data.size()) {
    const std::size_t n =
        split.empty() ? data.size() : std::min(split[k++ % split.size()], data.size() - at);
    d.feed(data.subspan(at, n), 7 * at);  // positions unlike data offsets
    at += n;
  }
  Run r;
  r.state = d.finish();
  r.pixels = std::move(keep.got);
  r.faults.assign(d.faults().begin(), d.faults().end());
  r.max_index = d.max_index();
  r.decoded = d.pixels_decoded();
  r.codes = d.codes_read();
  if (with_codes && (codes.n != d.codes_read() || codes.pixels != d.pixels_decoded()))
    fail("the code sink's codes do not add up to the decoder's counts");
  return r;
}

// Compares in order, so the same faults noted in another sequence count as different.
bool same_faults(const Run& a, const Run& b) {
  if (a.faults.size() != b.faults.size()) return false;
  for (std::size_t i = 0; i < a.faults.size(); ++i) {
    const auto &x = a.faults[i], &y = b.faults[i];
    if (x.kind != y.kind || x.data_offset != y.data_offset || x.bit != y.bit ||
        x.code_index != y.code_index || x.code != y.code || x.amount != y.amount)
      return false;
  }
  return true;
}

Bytes masked(std::span<const std::uint8_t> bytes, unsigned mcs) {
  Bytes pixels(bytes.begin(), bytes.end());
  for (std::uint8_t& p : pixels) p = static_cast<std::uint8_t>(p & ((1u << mcs) - 1));
  return pixels;
}

// The greedy encoder's stream of the pixels, taken out of its well-formed chain.
Bytes greedy_stream(const Bytes& pixels, unsigned mcs) {
  gifstream::MemorySink out;
  gifstream::LzwEncoder e(mcs, out);
  if (e.pixels(pixels) != gifstream::LzwEncodeResult::kOk ||
      e.finish() != gifstream::LzwEncodeResult::kOk)
    fail("the encoder refused good pixels");
  const Bytes& chain = out.bytes();
  Bytes stream;
  std::size_t p = 1;
  while (p < chain.size() && chain[p] != 0) {
    if (chain[p] != 255 && p + 1 + chain[p] + 1 != chain.size()) fail("a short sub-block inside");
    stream.insert(stream.end(), chain.begin() + static_cast<std::ptrdiff_t>(p + 1),
                  chain.begin() + static_cast<std::ptrdiff_t>(p + 1 + chain[p]));
    p += std::size_t{1} + chain[p];
  }
  if (chain.empty() || chain[0] != mcs || p + 1 != chain.size())
    fail("the encoder's chain is malformed");
  return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // Byte 0: the LZW Minimum Code Size (0 to 15); 1: the read pattern; 2 and 3: width, height.
  const unsigned mcs = data[0] & 15u;
  const std::vector<std::size_t> split = gifstream::split_pattern(data[1]);
  const std::uint64_t count = std::uint64_t{data[2]} * data[3];
  const std::span<const std::uint8_t> raster(data + 4, size - 4);

  // Arbitrary bytes: every sink mode and split finds the same.
  const Run full = decode(raster, mcs, count, {}, true, true);
  const Run split_run = decode(raster, mcs, count, split, true, false);
  const Run counted = decode(raster, mcs, count, split, false, false);
  if (full.pixels != split_run.pixels) fail("a split read decodes other pixels");
  if (!same_faults(full, split_run) || !same_faults(full, counted))
    fail("the faults depend on the split or the sinks");
  if (full.state != counted.state || full.max_index != counted.max_index ||
      full.decoded != counted.decoded || full.codes != counted.codes)
    fail("counting alone gives other figures");
  // A decoder reset after an image of code size 2, whose strings took the entries from 6 on,
  // finds what a fresh one finds.
  {
    const Bytes small = masked(raster, gifstream::kLzwMinCodeSizeLow);
    const Bytes stream = greedy_stream(small, gifstream::kLzwMinCodeSizeLow);
    const Before before{stream, gifstream::kLzwMinCodeSizeLow, small.size()};
    const Run reused = decode(raster, mcs, count, split, true, false, &before);
    const Run reused_counting = decode(raster, mcs, count, split, false, false, &before);
    if (reused.pixels != split_run.pixels || !same_faults(split_run, reused) ||
        !same_faults(split_run, reused_counting) || reused.state != split_run.state ||
        reused_counting.decoded != counted.decoded ||
        reused_counting.max_index != counted.max_index)
      fail("a reset decoder finds other pixels or faults than a fresh one");
  }
  // Code by code with a table of strings, the data give the same pixels and the same excess.
  if (mcs >= 1 && mcs <= gifstream::kLzwMinCodeSizeHigh) {
    const lzw_plain::Plain want =
        lzw_plain::plain_decode(Bytes(raster.begin(), raster.end()), mcs, count);
    const auto excess = std::find_if(full.faults.begin(), full.faults.end(), [](const auto& f) {
      return f.kind == gifstream::LzwFaultKind::kTooManyPixels;
    });
    const std::int64_t excess_code =
        excess == full.faults.end() ? -1 : static_cast<std::int64_t>(excess->code_index);
    if (want.pixels != full.pixels || want.decoded != full.decoded ||
        want.excess_code != excess_code)
      fail("the decoder finds other pixels than a plain code-by-code decoding");
  }
  if (full.pixels.size() != std::min(full.decoded, count))
    fail("the pixels handed out are not the image's share of those decoded");
  const int max =
      full.pixels.empty() ? -1 : *std::max_element(full.pixels.begin(), full.pixels.end());
  if (max != full.max_index) fail("the largest index is not the largest pixel handed out");
  if (mcs <= 8 && max >= (1 << mcs)) fail("a pixel beyond the code size");
  unsigned kinds = 0;
  for (const auto& f : full.faults) {
    if (kinds & (1u << static_cast<unsigned>(f.kind))) fail("a fault kind noted twice");
    kinds |= 1u << static_cast<unsigned>(f.kind);
    if (f.data_offset > raster.size()) fail("a fault beyond the data");
  }

  // The analyser on the same bytes, in sub-blocks of up to 255: what it can give back, the
  // encoder gives back byte for byte.
  {
    Keep seen;
    gifstream::LzwAnalyser a(mcs, count, &seen);
    Bytes chain{static_cast<std::uint8_t>(mcs)};
    for (std::size_t at = 0; at < raster.size(); at += 255) {
      const auto piece = raster.subspan(at, std::min<std::size_t>(255, raster.size() - at));
      a.sub_block(piece);
      chain.push_back(static_cast<std::uint8_t>(piece.size()));
      chain.insert(chain.end(), piece.begin(), piece.end());
    }
    chain.push_back(0);
    gifstream::LzwPolicy policy;
    if (a.finish(policy) == gifstream::LzwAnalysis::kReproducible) {
      if (seen.got != full.pixels) fail("the analyser passes on other pixels");
      gifstream::MemorySink out;
      gifstream::LzwEncoder e(mcs, out, &policy);
      e.pixels(seen.got);
      e.finish();
      if (!e.fits_policy()) fail("the analyser's policy does not fit its own pixels");
      if (out.bytes() != chain) fail("the analyser's policy does not give back the bytes");
    }
  }

  // The same bytes as pixels: the greedy encoder's stream decodes to them.
  const unsigned pixel_mcs =
      std::clamp(mcs, gifstream::kLzwMinCodeSizeLow, gifstream::kLzwMinCodeSizeHigh);
  const Bytes pixels = masked(raster, pixel_mcs);
  const Bytes stream = greedy_stream(pixels, pixel_mcs);
  const Run back = decode(stream, pixel_mcs, pixels.size(), split, true, false);
  if (back.pixels != pixels || !back.faults.empty() || back.state != gifstream::LzwState::kEnded)
    fail("a greedy stream does not decode to its pixels");
  return 0;
}
