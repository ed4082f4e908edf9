#include "decompiler/pixel_rows.h"

#include <new>
#include <string>
#include <vector>

#include "builder/language.h"
#include "builder/statement.h"
#include "cli/signals.h"
#include "gifstream/blocks.h"
#include "gifstream/lzw_analyser.h"
#include "gifstream/lzw_decoder.h"
#include "textout/text_out.h"

namespace decompiler {

namespace {

// Pixels per reserve(): the two-digit form takes three characters a pixel.
constexpr std::size_t kRun = (textout::TextOut::kMaxReserve - 8) / 3;

void put_row(textout::TextOut& out, const std::uint8_t* row, std::size_t width, bool two_digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (std::size_t at = 0; at < width;) {
    const std::size_t n = std::min(width - at, kRun);
    char* p = out.reserve(n * 3 + 2);
    if (two_digits) {
      p = textout::put_hex_run(p, row + at, n);
      if (at + n == width) --p;  // no blank after the last pixel
    } else {
      for (std::size_t i = 0; i < n; ++i) *p++ = kDigits[row[at + i] & 15];
    }
    out.commit(p);
    at += n;
  }
  out.put('\n');
}

}  // namespace

class PixelRows::Writer final : public gifstream::LzwPixelSink {
 public:
  Writer(const PixelImage& image, std::uint8_t* whole, ScriptOut& out)
      : image_(image),
        whole_(whole),
        text_(out.text_out()),
        two_digits_(image.colors > 16),
        row_(whole != nullptr ? 0 : image.width) {}

  bool pixels(std::span<const std::uint8_t> p) override {
    const std::size_t width = image_.width;
    while (!p.empty() && row_index_ < image_.rows()) {
      if (cli::interrupted()) return false;  // a row of a large image takes a while
      if (whole_ == nullptr && filled_ == 0 && p.size() >= width) {
        put_row(text_, p.data(), width, two_digits_);  // a whole row in the run: no copy
        p = p.subspan(width);
        ++row_index_;
        continue;
      }
      std::uint8_t* row =
          whole_ != nullptr
              ? whole_ + std::size_t{gifstream::interlaced_row(row_index_, image_.rows())} * width
              : row_.data();
      const std::size_t n = std::min(p.size(), width - filled_);
      std::copy(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n), row + filled_);
      filled_ += n;
      p = p.subspan(n);
      if (filled_ == width) {
        if (whole_ == nullptr) put_row(text_, row, width, two_digits_);
        filled_ = 0;
        ++row_index_;
      }
    }
    return true;
  }
  void finish() {
    if (whole_ == nullptr) return;
    const std::size_t width = image_.width;
    for (std::uint32_t r = 0; r < image_.rows() && !cli::interrupted(); ++r)
      put_row(text_, whole_ + std::size_t{r} * width, width, two_digits_);
  }

 private:
  const PixelImage& image_;
  std::uint8_t* whole_;
  textout::TextOut& text_;
  bool two_digits_;
  std::vector<std::uint8_t> row_;
  std::size_t filled_ = 0;
  std::uint32_t row_index_ = 0;
};

PixelRows::PixelRows(std::uint64_t max_pixels) : max_pixels_(max_pixels) {}
PixelRows::~PixelRows() = default;

std::string PixelRows::plan(const PixelImage& image, ChainBlocks& chain) {
  if (image.code_size < gifstream::kLzwMinCodeSizeLow ||
      image.code_size > gifstream::kLzwMinCodeSizeHigh)
    return "an LZW minimum code size outside 2 to 8";
  if (image.pixels() > max_pixels_)
    return std::to_string(image.width) + " x " + std::to_string(image.rows()) + " = " +
           std::to_string(image.pixels()) + " pixels, more than the limit of " +
           std::to_string(max_pixels_) + " (" + std::string(builder::kMaxPixelsOption) + " N)";
  gifstream::LzwAnalyser analyser(image.code_size, image.pixels());
  std::span<const std::uint8_t> data;
  while (chain.next(data)) {
    if (cli::interrupted()) return "interrupted";  // the run ends as soon as the walk looks
    analyser.sub_block(data);
  }
  switch (analyser.finish(policy_)) {
    case gifstream::LzwAnalysis::kReproducible:
      break;
    case gifstream::LzwAnalysis::kFaulty: {
      const auto faults = analyser.decoder().faults();
      for (const gifstream::LzwFault& f : faults) {
        switch (f.kind) {
          case gifstream::LzwFaultKind::kCodeBeyondTable:
            return "a code its table does not hold";
          case gifstream::LzwFaultKind::kTooManyPixels:
            return "more pixels than the image has";
          case gifstream::LzwFaultKind::kTooFewPixels:
            return "fewer pixels than the image has";
          default:
            break;
        }
      }
      return "its raster does not decode cleanly";
    }
    case gifstream::LzwAnalysis::kNotReachable:
      return "a code the encoder's table cannot reach (a twin of a string it holds)";
    case gifstream::LzwAnalysis::kPaddingTooLong:
      return "a whole byte or more of padding after its last code";
    case gifstream::LzwAnalysis::kTooIrregular:
      return "a stream too far from a greedy encoder's to describe in lines";
  }
  if (analyser.decoder().max_index() >= static_cast<int>(image.colors))
    return "pixels beyond its color table";
  return {};
}

bool PixelRows::reserve(const PixelImage& image) {
  image_.reset();
  if (!image.interlaced) return true;
  image_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(image.pixels()) + 1]);
  return image_ != nullptr;
}

void PixelRows::write(const PixelImage& image, ChainBlocks& chain, ScriptOut& out) {
  const std::string word(builder::kEncodingLineWord);
  const gifstream::LzwPolicy& p = policy_;
  if (!p.first_clear) out.line(word + " nofirstclear");
  if (p.clear_at != gifstream::kLzwTableSize)
    out.line(word + " clearat " + std::to_string(p.clear_at));
  for (const std::uint64_t at : p.clears) out.line(word + " clear " + std::to_string(at));
  for (const auto& m : p.matches)
    out.line(word + " match " + std::to_string(m.at) + ' ' + std::to_string(m.length));
  for (const auto& r : p.sub_blocks)
    out.line(word + " blocks " + std::to_string(r.size) + ' ' + std::to_string(r.count));
  if (!p.end_code) out.line(word + " noend");
  if (p.padding != 0) out.line(word + " pad " + std::to_string(p.padding));
  textout::TextOut& text = out.text_out();
  for (std::size_t at = 0; at < p.trailing.size(); at += 32) {
    const std::size_t n = std::min<std::size_t>(p.trailing.size() - at, 32);
    text.put(word);
    text.put(" tail ");
    char* c = text.reserve(n * 3 + 1);
    text.commit(textout::put_hex_run(c, p.trailing.data() + at, n) - 1);
    text.put('\n');
  }
  Writer writer(image, image.interlaced ? image_.get() : nullptr, out);
  gifstream::LzwDecoder decoder(image.code_size, image.pixels(), &writer);
  std::span<const std::uint8_t> data;
  while (chain.next(data)) decoder.feed(data);
  decoder.finish();
  writer.finish();
  image_.reset();
  policy_ = {};
  out.line(builder::kEndSetKeyword);
}

}  // namespace decompiler
