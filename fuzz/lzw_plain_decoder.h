// A plain LZW decoder that reads one code at a time with a table of strings: slow, and simple
// enough to be the measure of the fast one (gifstream_test and lzw_decoder_fuzz set each
// finding of gifstream::LzwDecoder beside it).
#pragma once

#include <cstdint>
#include <vector>

#include "gifstream/lzw_decoder.h"

namespace lzw_plain {

// What the data of an image of code size 1 to 8 give: the image's pixels, the pixels of all the
// codes, and the index of the code whose string first runs past the image (-1: none). It stops
// where the decoder stops: at the end code, a code beyond the table, or the end of the data.
struct Plain {
  std::vector<std::uint8_t> pixels;
  std::uint64_t decoded = 0;
  std::int64_t excess_code = -1;
};

inline Plain plain_decode(const std::vector<std::uint8_t>& data, unsigned min_code_size,
                          std::uint64_t pixel_count) {
  using String = std::vector<std::uint8_t>;
  const unsigned clear = 1u << min_code_size;
  std::vector<String> table;
  auto restart = [&] {
    table.assign(clear + 2, {});
    for (unsigned c = 0; c < clear; ++c) table[c] = {static_cast<std::uint8_t>(c)};
  };
  restart();
  unsigned width = min_code_size + 1;
  std::uint64_t bit = 0;
  std::int64_t index = 0;
  int previous = -1;
  Plain r;
  for (; bit + width <= 8 * data.size(); ++index) {
    unsigned code = 0;
    for (unsigned i = 0; i < width; ++i, ++bit) code |= ((data[bit / 8] >> (bit % 8)) & 1u) << i;
    if (code == clear) {
      restart();
      width = min_code_size + 1;
      previous = -1;
      continue;
    }
    if (code == clear + 1 || code > table.size() || (code == table.size() && previous < 0)) break;
    String string = code < table.size() ? table[code] : table[static_cast<std::size_t>(previous)];
    if (code == table.size()) string.push_back(string[0]);
    if (previous >= 0 && table.size() < gifstream::kLzwTableSize) {
      table.push_back(table[static_cast<std::size_t>(previous)]);
      table.back().push_back(string[0]);
      if (table.size() > (1u << width) - 1 && width < gifstream::kLzwMaxCodeBits) ++width;
    }
    if (r.decoded + string.size() > pixel_count && r.excess_code < 0) r.excess_code = index;
    for (std::size_t i = 0; i < string.size() && r.decoded + i < pixel_count; ++i)
      r.pixels.push_back(string[i]);
    r.decoded += string.size();
    previous = static_cast<int>(code);
  }
  return r;
}

}  // namespace lzw_plain
