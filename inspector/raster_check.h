// The raster part of the checker: decodes one image's data as its sub-blocks come and reports
// what is wrong with the code stream and the pixels it gives.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "inspector/findings.h"

namespace inspector {

class RasterCheck {
 public:
  RasterCheck(FindingSink& sink, std::string& text) : sink_(sink), text_(text) {}

  // A new image: `pixels` is width x height, `colors` the entries of the color table in use (0:
  // none, so indices go unchecked), `offset` where its first sub-block begins. A code size outside
  // 2 to 8 is not decoded.
  void begin(unsigned code_size, std::uint64_t pixels, std::size_t colors, std::uint64_t offset);
  // The data bytes of one sub-block, the first at `offset` in the file.
  void data(std::span<const std::uint8_t> bytes, std::uint64_t offset);
  // The chain is over: at its Block Terminator, or cut short by the end of the input at `offset`.
  void end(bool terminated);

 private:
  FindingSink& sink_;
  std::string& text_;
};

}  // namespace inspector
