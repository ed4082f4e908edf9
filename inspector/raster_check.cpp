/*
 * Turns one image's LZW data into findings about its code stream and its pixel indices. An image
 * goes through begin(), then its sub-blocks, then end(). The data are decoded either here in
 * decoder_ or by ahead_ under a claim, and used_ points at whichever decoder finish() is to read.
 * finish() stores the totals first, then passes the decoder's faults to report(), which words each
 * one into the shared text_ and sends it to the sink.
 */
#include "inspector/raster_check.h"

#include <algorithm>

#include "inspector/finding_text.h"
#include "inspector/raster_ahead.h"

namespace inspector {

using gifstream::LzwFault;
using gifstream::LzwFaultKind;

void RasterCheck::begin(unsigned code_size, std::uint64_t pixels, std::size_t colors,
                        std::uint64_t offset) {
  // While active_ is false, data(), cut() and end() return at once, so an undecodable image keeps
  // the 0 pixels and the index of -1 set here.
  active_ = gifstream::lzw_decodable_code_size(code_size);
  told_ = gifstream::lzw_unambiguous_code_size(code_size);
  given_ = 0;
  max_index_ = -1;
  cut_ = false;
  cut_bytes_ = 0;
  pixels_ = pixels;
  colors_ = colors;
  data_offset_ = offset;
  used_ = &decoder_;
  if (claimed_ >= 0) ahead_->release(claimed_);  // an image whose end never came
  claimed_ = -1;
  claimed_fed_ = 0;
  if (active_ && ahead_) claimed_ = ahead_->claim(offset, code_size, pixels);
  if (active_ && claimed_ < 0) decoder_.reset(code_size, pixels);
}

void RasterCheck::report(const LzwFault& fault, bool terminated) {
  // text_ is reused for every finding, so each must reach the sink before the next is worded.
  Text t(text_);
  std::string_view name;
  switch (fault.kind) {
    case LzwFaultKind::kMinCodeSize:
      return;  // the checker has reported the code size byte itself
    case LzwFaultKind::kCodeBeyondTable:
      // Decoding stops at this fault, so the pixels decoded are those before it.
      if (used_->pixels_decoded() >= pixels_) {
        t << "code " << fault.code << " where the code table's next entry is " << fault.next_entry
          << ", after the image's last pixel: decoders that stop there never read it";
        name = "bad-code-past-image";
      } else {
        t << "code " << fault.code << " where the code table's next entry is " << fault.next_entry
          << ": decoders stop here";
        name = "bad-code";
      }
      break;
    case LzwFaultKind::kTooManyPixels:
      t << "the image data give more pixels than the image's " << pixels_;
      name = "too-many-pixels";
      break;
    case LzwFaultKind::kTooFewPixels:
      if (!terminated) return;  // told as the cut it follows from
      t << "the image data give " << fault.amount << " of the image's " << pixels_ << " pixels";
      name = "too-few-pixels";
      break;
    case LzwFaultKind::kNoEndCode:
      if (!terminated) return;
      t << "the image data end without an end code";
      name = "no-end-code";
      break;
    case LzwFaultKind::kDataAfterEndCode:
      t << fault.amount << (fault.amount == 1 ? " byte" : " bytes")
        << " of image data follow the end code";
      name = "after-end-code";
      break;
    case LzwFaultKind::kFullTableKept:
      t << "code " << fault.code << " is read while the code table is full and not cleared";
      name = "table-full";
      break;
  }
  // With no data at all, the faults lie where the data should begin.
  sink_.finding(make_finding(name, used_->bytes_fed() == 0 ? data_offset_ : fault.position, text_));
}

void RasterCheck::end(bool terminated) {
  if (!active_) return;
  active_ = false;
  if (claimed_ >= 0) {
    used_ = ahead_->decoded(claimed_);
    // The other decoder's result counts only if it was fed exactly as many bytes as data() counted
    // for this image.
    if (used_ == nullptr || !terminated || used_->bytes_fed() != claimed_fed_) {
      // Not the data this check read, which cannot be: the worst case, no pixel.
      decoder_.reset(gifstream::kLzwMinCodeSizeHigh, pixels_);
      used_ = &decoder_;
    }
  }
  finish(terminated);
  // The release waits until finish() is done, since used_ may still point at the claimed decoder.
  if (claimed_ >= 0) ahead_->release(claimed_);
  claimed_ = -1;
  used_ = &decoder_;
}

void RasterCheck::finish(bool terminated) {
  gifstream::LzwDecoder& decoder = *used_;
  (void)decoder.finish();
  // The totals are stored before the told_ test, so they are available for images whose faults
  // stay untold.
  given_ = std::min(decoder.pixels_decoded(), pixels_);
  max_index_ = decoder.max_index();
  if (!told_) return;
  const int max_index = cut_ ? told_max_index_ : max_index_;
  // Indices start at 0: with 4 colors, 3 passes and 4 is reported. The test for >= 0 keeps -1 from
  // becoming a huge size_t.
  if (colors_ != 0 && max_index >= 0 && static_cast<std::size_t>(max_index) >= colors_)
    report_palette(max_index);
  if ((cut_ ? told_codes_ : decoder.codes_read()) > 0 && !decoder.began_with_clear()) {
    Text(text_) << "the image data begin without a clear code";
    sink_.finding(make_finding("no-leading-clear", first_data_, text_));
  }
  const auto faults = decoder.faults();
  for (std::size_t i = 0; i < faults.size(); ++i) {
    LzwFault f = faults[i];
    // With told_faults_ 1 and cut_faults_ 3, fault 0 is told, 1 and 2 are dropped, and later ones
    // are told only if they lie before cut_at_.
    if (cut_ && i >= told_faults_) {
      // Of those the end found, what the whole sub-blocks alone would have given.
      if (i < cut_faults_ || f.position >= cut_at_) continue;
      // If 5 bytes follow the end code and 2 came from the cut sub-block, 3 are reported.
      if (f.kind == LzwFaultKind::kDataAfterEndCode) f.amount -= cut_bytes_;
    }
    report(f, terminated);
  }
}

void RasterCheck::report_palette(int max_index) {
  Text(text_) << "pixel indices reach " << static_cast<std::uint64_t>(max_index) << ", beyond the "
              << colors_ << " entries of the color table in use";
  // Only the largest index is kept, not where it occurred, so the finding points at the start of
  // the data.
  sink_.finding(make_finding("index-range", data_offset_, text_));
}

}  // namespace inspector
