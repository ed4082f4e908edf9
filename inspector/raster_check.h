// The raster part of the checker: decodes one image's data as its sub-blocks come and reports
// what is wrong with the code stream and the pixels it gives.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "gifstream/lzw_decoder.h"
#include "inspector/findings.h"

namespace inspector {

class RasterCheck {
 public:
  RasterCheck(FindingSink& sink, std::string& text) : sink_(sink), text_(text) {}

  // A new image: `pixels` is width x height, `colors` the entries of the color table in use (0:
  // none, so indices go unchecked), `offset` where its first sub-block begins. A code size
  // whose code widths decoders do not read alike is not decoded (lzw_unambiguous_code_size).
  void begin(unsigned code_size, std::uint64_t pixels, std::size_t colors, std::uint64_t offset);
  // The data bytes of one sub-block, the first at `offset` in the file.
  void data(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    if (!active_) return;
    if (decoder_.bytes_fed() == 0) first_data_ = offset;
    (void)decoder_.feed(bytes, offset);  // after the end code it only counts
  }
  // The chain is over: at its Block Terminator, or cut short by the end of the input.
  void end(bool terminated);

 private:
  void report(const gifstream::LzwFault& fault, bool terminated);
  void report_palette(int max_index);

  FindingSink& sink_;
  std::string& text_;
  gifstream::LzwDecoder decoder_{gifstream::kLzwMinCodeSizeHigh, 0};
  bool active_ = false;
  std::uint64_t pixels_ = 0;
  std::size_t colors_ = 0;
  std::uint64_t data_offset_ = 0;
  std::uint64_t first_data_ = 0;  // the first data byte
};

}  // namespace inspector
