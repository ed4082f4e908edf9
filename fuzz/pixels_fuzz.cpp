// The pixel codec over arbitrary bytes. The first byte picks the code size, the second how many
// of the bytes after them are read as encoding lines, however little sense they make; the rest
// are pixels. Whatever the lines, the stream decodes to the pixels; the lines the analyser
// finds in it give back its bytes with no divergence; and the input itself, taken as a chain of
// sub-blocks, is analysed without harm.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gifstream/pixel_codec.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

struct Kept final : gifstream::StreamListener {
  std::vector<std::uint8_t> seen;
  std::vector<gifstream::CodeLine> lines;
  std::vector<gifstream::BlockLine> blocks;
  bool no_end = false;
  unsigned pad = 0;
  std::vector<std::uint8_t> tail_bytes;
  void pixels(std::span<const std::uint8_t> p) override {
    seen.insert(seen.end(), p.begin(), p.end());
  }
  void code_line(const gifstream::CodeLine& l) override { lines.push_back(l); }
  void block_line(const gifstream::BlockLine& l) override { blocks.push_back(l); }
  void end_line(bool n, unsigned p) override {
    no_end = n;
    pad = p;
  }
  void tail(std::span<const std::uint8_t> b) override {
    tail_bytes.insert(tail_bytes.end(), b.begin(), b.end());
  }
};

// Sub-blocks of a chain written by the encoder, or of arbitrary bytes read as one.
std::vector<std::vector<std::uint8_t>> blocks_of(std::span<const std::uint8_t> chain) {
  std::vector<std::vector<std::uint8_t>> out;
  for (std::size_t at = 0; at < chain.size();) {
    const std::size_t n = chain[at];
    if (n == 0) break;
    const std::size_t end = std::min(chain.size(), at + 1 + n);
    out.emplace_back(chain.begin() + static_cast<std::ptrdiff_t>(at + 1),
                     chain.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
  }
  return out;
}

// Both passes; false when the stream does not decode cleanly.
bool analyse(const std::vector<std::vector<std::uint8_t>>& blocks, unsigned code_size,
             std::uint64_t count, unsigned colors, Kept& kept, bool& listed) {
  gifstream::StreamAnalyser a;
  a.begin(code_size, count, colors, false, nullptr);
  for (std::size_t i = 0; i < blocks.size(); ++i) a.put_block(blocks[i], i + 1 == blocks.size());
  if (a.finish() != gifstream::StreamFault::kNone) return false;
  listed = !a.default_clears_fit();
  a.begin(code_size, count, colors, listed, &kept);
  for (std::size_t i = 0; i < blocks.size(); ++i) a.put_block(blocks[i], i + 1 == blocks.size());
  if (a.finish() != gifstream::StreamFault::kNone) fail("the second pass disagrees with the first");
  return true;
}

std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& pixels, unsigned code_size,
                                 bool listed, const Kept& lines, bool& diverged) {
  gifstream::MemorySink sink;
  gifstream::PixelEncoder e(sink);
  e.begin(code_size, listed);
  for (const auto& l : lines.lines) e.add_line(l);
  for (const auto& b : lines.blocks) e.add_block_line(b);
  if (lines.no_end) e.set_no_end();
  e.set_pad(lines.pad);
  e.add_tail(lines.tail_bytes);
  for (std::size_t at = 0; at < pixels.size(); at += 61)
    e.put({pixels.data() + at, std::min<std::size_t>(61, pixels.size() - at)});
  e.finish();
  diverged = e.diverged();
  return sink.bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned code_size = gifstream::kMinPixelCodeSize + data[0] % 7u;
  const std::span<const std::uint8_t> rest(data + 2, size - 2);
  const std::size_t line_bytes = std::min<std::size_t>(rest.size(), std::size_t{data[1]} * 4);

  // Lines from the first bytes: a kind, a place and a code or a size, all as they come.
  Kept steer;
  std::uint64_t at = 0;
  for (std::size_t i = 0; i + 4 <= line_bytes; i += 4) {
    at += rest[i + 1] % 8u;
    const unsigned v = rest[i + 2] | unsigned{rest[i + 3]} << 8;
    switch (rest[i] % 4) {
      case 0:
        steer.lines.push_back({gifstream::CodeLine::kClear, at, 0});
        break;
      case 1:
        steer.lines.push_back({gifstream::CodeLine::kCode, at, v % gifstream::kMaxCodes});
        break;
      case 2:
        steer.blocks.push_back({at / 4, 1 + v % 255});
        break;
      default:
        steer.pad = v & 0xFF;
        break;
    }
  }
  std::vector<std::uint8_t> pixels(rest.begin() + static_cast<std::ptrdiff_t>(line_bytes),
                                   rest.end());
  for (auto& p : pixels) p = static_cast<std::uint8_t>(p & ((1u << code_size) - 1));

  bool diverged = false;
  const auto chain = encode(pixels, code_size, data[1] & 1, steer, diverged);
  Kept got;
  bool listed = false;
  if (!analyse(blocks_of(chain), code_size, pixels.size(), 256, got, listed))
    fail("an encoded stream does not decode cleanly");
  if (got.seen != pixels) fail("an encoded stream decodes to other pixels");
  const auto again = encode(pixels, code_size, listed, got, diverged);
  if (diverged) fail("the analysed lines do not fit their own pixels");
  if (again != chain) fail("the analysed lines do not give the stream back");

  // The input as a chain of sub-blocks: whatever it holds, nothing breaks.
  Kept any;
  analyse(blocks_of({data, size}), code_size, std::uint64_t{data[1]} * 40, 1u << (data[0] % 9), any,
          listed);
  return 0;
}
