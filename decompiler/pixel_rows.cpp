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

// A long row goes out in runs of at most kRun pixels, so no reserve() exceeds its limit. The blank
// that ends a two-digit run stays as the separator before the next run and is dropped only at the
// row's end: pixels 1, 2, 16 give "01 02 10".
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

// Why an analysed raster stays as sub-blocks; empty when its rows give its bytes back.
std::string why_not_rows(const gifstream::LzwAnalyser& analyser, gifstream::LzwAnalysis analysis,
                         const PixelImage& image) {
  switch (analysis) {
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

}  // namespace

// Where the decoded pixels go: into the held image, each row at its place in raster order, or
// (with no image held) straight out as rows, or (with neither) nowhere.
class PixelRows::Rows final : public gifstream::LzwPixelSink {
 public:
  Rows(const PixelImage& image, std::uint8_t* whole, textout::TextOut* text)
      : image_(image),
        whole_(whole),
        text_(text),
        two_digits_(image.colors > 16),
        row_(whole == nullptr && text != nullptr ? image.width : 0) {}

  void hold_in(std::uint8_t* whole) { whole_ = whole; }

  bool pixels(std::span<const std::uint8_t> p) override {
    if (whole_ == nullptr && text_ == nullptr) return true;
    const std::size_t width = image_.width;
    while (!p.empty() && row_index_ < image_.rows()) {
      if (cli::interrupted()) return false;  // a row of a large image takes a while
      if (whole_ == nullptr && filled_ == 0 && p.size() >= width) {
        put_row(*text_, p.data(), width, two_digits_);  // a whole row in the run: no copy
        p = p.subspan(width);
        ++row_index_;
        continue;
      }
      std::uint8_t* row =
          whole_ != nullptr ? whole_ + std::size_t{place(row_index_)} * width : row_.data();
      const std::size_t n = std::min(p.size(), width - filled_);
      std::copy(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n), row + filled_);
      filled_ += n;
      p = p.subspan(n);
      if (filled_ == width) {
        if (whole_ == nullptr) put_row(*text_, row, width, two_digits_);
        filled_ = 0;
        ++row_index_;
      }
    }
    return true;
  }

 private:
  std::uint32_t place(std::uint32_t row) const {
    return image_.interlaced ? gifstream::interlaced_row(row, image_.rows()) : row;
  }

  const PixelImage& image_;
  std::uint8_t* whole_;
  textout::TextOut* text_;
  bool two_digits_;
  std::vector<std::uint8_t> row_;
  std::size_t filled_ = 0;
  std::uint32_t row_index_ = 0;
};

PixelRows::PixelRows(std::uint64_t max_pixels, std::uint64_t max_held)
    : max_pixels_(max_pixels), max_held_(max_held) {}
PixelRows::~PixelRows() = default;

bool PixelRows::hold(const PixelImage& image) {
  const std::size_t size = static_cast<std::size_t>(image.pixels()) + 1;
  if (size <= held_size_) return true;
  image_.reset();
  held_size_ = 0;
  image_.reset(new (std::nothrow) std::uint8_t[size]);
  // The plan's lists still grow after this: the rows are held only where they leave room.
  const std::unique_ptr<std::uint8_t[]> room(new (std::nothrow) std::uint8_t[kRoomLeft]);
  if (image_ == nullptr || room == nullptr) {
    image_.reset();
    return false;
  }
  held_size_ = size;
  return true;
}

void PixelRows::release() {
  decoded_ = false;
  if (held_size_ > kKeptHold) {
    image_.reset();
    held_size_ = 0;
  }
}

std::string PixelRows::plan(const PixelImage& image, ChainBlocks& chain) {
  release();
  if (image.code_size < gifstream::kLzwMinCodeSizeLow ||
      image.code_size > gifstream::kLzwMinCodeSizeHigh)
    return "an LZW minimum code size outside 2 to 8";
  if (image.pixels() > max_pixels_)
    return std::to_string(image.width) + " x " + std::to_string(image.rows()) + " = " +
           std::to_string(image.pixels()) + " pixels, more than the limit of " +
           std::to_string(max_pixels_) + " (" + std::string(builder::kMaxPixelsOption) + " N)";
  // The rows are decoded with the plan and held until it is known; where they are too many to
  // hold, or there is no memory for them (once the analyser has its own), write() decodes the
  // raster again.
  Rows rows(image, nullptr, nullptr);
  gifstream::LzwAnalyser analyser(image.code_size, image.pixels(), &rows);
  const bool held = image.pixels() <= max_held_ && hold(image);
  if (held) rows.hold_in(image_.get());
  std::span<const std::uint8_t> data;
  while (chain.next(data)) {
    if (cli::interrupted()) {  // the run ends as soon as the walk looks
      release();
      return "interrupted";
    }
    analyser.sub_block(data);
  }
  const gifstream::LzwAnalysis analysis = analyser.finish(policy_);
  std::string why = analyser.decoder().state() == gifstream::LzwState::kStopped
                        ? "interrupted"
                        : why_not_rows(analyser, analysis, image);
  if (why.empty())
    decoded_ = held;
  else
    release();
  return why;
}

bool PixelRows::reserve(const PixelImage& image) {
  return decoded_ || !image.interlaced || hold(image);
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
  // The held rows, or the raster decoded again: into the held image when its rows come
  // interlaced, else straight out.
  std::uint8_t* const whole = decoded_ || image.interlaced ? image_.get() : nullptr;
  std::span<const std::uint8_t> data;
  if (decoded_) {
    while (chain.next(data)) {
    }
  } else {
    Rows rows(image, whole, &text);
    gifstream::LzwDecoder decoder(image.code_size, image.pixels(), &rows);
    while (chain.next(data)) decoder.feed(data);
    decoder.finish();
  }
  if (whole != nullptr) {
    const std::size_t width = image.width;
    const bool two_digits = image.colors > 16;
    for (std::uint32_t r = 0; r < image.rows() && !cli::interrupted(); ++r)
      put_row(text, whole + std::size_t{r} * width, width, two_digits);
  }
  release();
  policy_ = {};
  out.line(builder::kEndSetKeyword);
}

}  // namespace decompiler
