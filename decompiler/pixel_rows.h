// An image's raster as setimagepixels rows, with the lzw lines that make the builder give back
// its code stream byte for byte.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "decompiler/script_out.h"
#include "gifstream/lzw_encoder.h"

namespace decompiler {

// The data sub-blocks of one chain, in order.
class ChainBlocks {
 public:
  virtual ~ChainBlocks() = default;
  // The next sub-block's data bytes; false at the terminator (or where the chain cannot be
  // read on).
  virtual bool next(std::span<const std::uint8_t>& data) = 0;
};

struct PixelImage {
  unsigned code_size;
  std::uint32_t width, height;
  bool interlaced;
  unsigned colors;  // of the color table in use; 256 when there is none

  std::uint32_t rows() const { return width > 0 ? height : 0; }
  std::uint64_t pixels() const { return std::uint64_t{width} * rows(); }
};

class PixelRows {
 public:
  // max_pixels: the most pixels of an image written as rows.
  explicit PixelRows(std::uint64_t max_pixels);
  ~PixelRows();
  // The first pass: the policy that gives the chain's bytes back; empty when there is one, else
  // why the image stays as sub-blocks (an image above the limit is not read).
  std::string plan(const PixelImage& image, ChainBlocks& chain);
  // Memory for the image an interlaced one is reordered in; false when there is none.
  bool reserve(const PixelImage& image);
  // The second: the section's lines after the statement (and its color table), endset
  // included, after a plan() and a reserve() that succeeded.
  void write(const PixelImage& image, ChainBlocks& chain, ScriptOut& out);

 private:
  class Writer;
  std::uint64_t max_pixels_;
  gifstream::LzwPolicy policy_;
  std::unique_ptr<std::uint8_t[]> image_;
};

}  // namespace decompiler
