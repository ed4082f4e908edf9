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
  // The most pixels held from the plan to the rows by default: a larger image that is not
  // interlaced is decoded twice, which costs a decoding but keeps memory to a few megabytes.
  static constexpr std::uint64_t kMaxHeld = std::uint64_t{1} << 20;

  // max_pixels: the most pixels of an image written as rows; max_held: the most held from the
  // plan to the rows (a larger image that is not interlaced is decoded twice).
  explicit PixelRows(std::uint64_t max_pixels, std::uint64_t max_held = kMaxHeld);
  ~PixelRows();
  // The one pass over the chain: the policy that gives its bytes back, found as the raster is
  // decoded into rows that are held until write(); empty when there is one, else why the image
  // stays as sub-blocks (an image above the limit is not read).
  std::string plan(const PixelImage& image, ChainBlocks& chain);
  // Memory for the image an interlaced one is reordered in (held already unless memory ran
  // short when it was planned); false when there is none.
  bool reserve(const PixelImage& image);
  // The section's lines after the statement (and its color table), endset included, after a
  // plan() and a reserve() that succeeded; the chain is read to its end, and decoded again only
  // where plan() could not hold the rows.
  void write(const PixelImage& image, ChainBlocks& chain, ScriptOut& out);

 private:
  class Rows;
  // Room for the image's rows; false when there is no memory for it.
  bool hold(const PixelImage& image);
  // The rows are written: a large image's memory is given back.
  void release();

  // The memory kept from one image to the next.
  static constexpr std::size_t kKeptHold = std::size_t{16} << 20;
  // About the most the analyser's lists take (LzwAnalyser::kMaxPolicyEntries each), left free
  // where rows are held.
  static constexpr std::size_t kRoomLeft = std::size_t{8} << 20;

  std::uint64_t max_pixels_;
  std::uint64_t max_held_;
  gifstream::LzwPolicy policy_;
  std::unique_ptr<std::uint8_t[]> image_;
  std::size_t held_size_ = 0;
  bool decoded_ = false;  // image_ holds the planned image's rows, in raster order
};

}  // namespace decompiler
