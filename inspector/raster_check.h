// The raster part of the checker: decodes one image's data as its sub-blocks come and reports
// what is wrong with the code stream and the pixels it gives.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "gifstream/lzw_decoder.h"
#include "inspector/findings.h"

namespace inspector {

class RasterAhead;

class RasterCheck {
 public:
  RasterCheck(FindingSink& sink, std::string& text) : sink_(sink), text_(text) {}

  // A new image: `pixels` is width x height, `colors` the entries of the color table in use (0:
  // none, so indices go unchecked), `offset` where its first sub-block begins. A code size
  // whose code widths decoders do not read alike (lzw_unambiguous_code_size) is decoded as the
  // compositor decodes it, for pixels_given() and max_index(), but nothing is told of it.
  void begin(unsigned code_size, std::uint64_t pixels, std::size_t colors, std::uint64_t offset);
  // The data bytes of one sub-block, the first at `offset` in the file.
  void data(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    if (!active_) return;
    if (claimed_ >= 0) {
      if (claimed_fed_ == 0) first_data_ = offset;
      claimed_fed_ += bytes.size();  // decoded by another thread
      return;
    }
    if (decoder_.bytes_fed() == 0) first_data_ = offset;
    (void)decoder_.feed(bytes, offset);  // after the end code it only counts
  }
  // The data bytes of a sub-block that the input cut short, the first at `offset`: decoded for
  // pixels_given() and max_index(), as the compositor draws them, but nothing is told of them.
  void cut(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    if (!active_ || claimed_ >= 0) return;  // a claimed image ends with a Block Terminator
    if (!cut_) {
      cut_ = true;
      cut_at_ = offset;
      told_faults_ = decoder_.faults().size();
      told_codes_ = decoder_.codes_read();
      told_max_index_ = decoder_.max_index();
    }
    cut_bytes_ += bytes.size();
    (void)decoder_.feed(bytes, offset);
    cut_faults_ = decoder_.faults().size();
  }
  // The chain is over: at its Block Terminator, or cut short by the end of the input.
  void end(bool terminated);
  // After end(): the image's pixels its data gave (none when they cannot be decoded), and the
  // largest index among them (-1 for none).
  std::uint64_t pixels_given() const { return given_; }
  int max_index() const { return max_index_; }
  // Images whose data `ahead` decodes on other threads are taken from it (see RasterAhead).
  void decode_ahead(RasterAhead* ahead) { ahead_ = ahead; }

 private:
  void finish(bool terminated);  // of end(), with used_
  void report(const gifstream::LzwFault& fault, bool terminated);
  void report_palette(int max_index);

  FindingSink& sink_;
  std::string& text_;
  gifstream::LzwDecoder decoder_{gifstream::kLzwMinCodeSizeHigh, 0};
  RasterAhead* ahead_ = nullptr;
  int claimed_ = -1;  // the image of ahead_ that decodes this one's data, or -1
  std::uint64_t claimed_fed_ = 0;
  gifstream::LzwDecoder* used_ = &decoder_;  // at end(): the decoder of the data
  bool active_ = false;
  bool told_ = false;  // its faults are told
  // Data the input cut short were decoded: what is told is what the whole sub-blocks gave.
  bool cut_ = false;
  std::uint64_t cut_at_ = 0, cut_bytes_ = 0;
  std::size_t told_faults_ = 0, cut_faults_ = 0;  // found before the cut, and in it
  std::uint64_t told_codes_ = 0;
  int told_max_index_ = -1;
  std::uint64_t given_ = 0;
  int max_index_ = -1;
  std::uint64_t pixels_ = 0;
  std::size_t colors_ = 0;
  std::uint64_t data_offset_ = 0;
  std::uint64_t first_data_ = 0;  // the first data byte
};

}  // namespace inspector
