#include "decompiler/pixel_rows.h"

#include <new>
#include <string>
#include <vector>

#include "builder/statement.h"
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

class PixelRows::Writer final : public gifstream::StreamListener {
 public:
  Writer(const PixelImage& image, std::uint8_t* whole, ScriptOut& out)
      : image_(image),
        whole_(whole),
        out_(out),
        text_(out.text_out()),
        two_digits_(image.colors > 16),
        row_(whole != nullptr ? 0 : image.width) {}

  void pixels(std::span<const std::uint8_t> p) override {
    const std::size_t width = image_.width;
    while (!p.empty()) {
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
  }
  void code_line(const gifstream::CodeLine& line) override {
    std::string s(builder::kEncodingLineWord);
    if (line.kind == gifstream::CodeLine::kClear) {
      s += " clear " + std::to_string(line.at);
    } else {
      s += " code " + std::to_string(line.at) + ' ' + std::to_string(line.code);
    }
    out_.line(s);
  }
  void block_line(const gifstream::BlockLine& line) override {
    out_.line(std::string(builder::kEncodingLineWord) + " blocks " + std::to_string(line.block) +
              ' ' + std::to_string(line.size));
  }
  void end_line(bool no_end, unsigned pad) override {
    const std::string word(builder::kEncodingLineWord);
    if (no_end) out_.line(word + " noend");
    if (pad != 0) out_.line(word + " pad " + std::to_string(pad));
  }
  void tail(std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      const std::size_t n = std::min<std::size_t>(bytes.size(), 32);
      text_.put(builder::kEncodingLineWord);
      text_.put(" tail ");
      char* p = text_.reserve(n * 3 + 1);
      text_.commit(textout::put_hex_run(p, bytes.data(), n) - 1);
      text_.put('\n');
      bytes = bytes.subspan(n);
    }
  }
  void finish() {
    if (whole_ == nullptr) return;
    const std::size_t width = image_.width;
    for (std::uint32_t r = 0; r < image_.rows(); ++r)
      put_row(text_, whole_ + std::size_t{r} * width, width, two_digits_);
  }

 private:
  const PixelImage& image_;
  std::uint8_t* whole_;
  ScriptOut& out_;
  textout::TextOut& text_;
  bool two_digits_;
  std::vector<std::uint8_t> row_;
  std::size_t filled_ = 0;
  std::uint32_t row_index_ = 0;
};

PixelRows::PixelRows() = default;
PixelRows::~PixelRows() = default;

PixelPlan PixelRows::plan(const PixelImage& image, ChainBlocks& chain) {
  analyser_.begin(image.code_size, image.pixels(), image.colors, false, nullptr);
  std::span<const std::uint8_t> data;
  bool last = false;
  while (chain.next(data, last)) analyser_.put_block(data, last);
  const gifstream::StreamFault fault = analyser_.finish();
  return {fault, !analyser_.default_clears_fit()};
}

bool PixelRows::reserve(const PixelImage& image) {
  image_.reset();
  if (!image.interlaced) return true;
  image_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(image.pixels()) + 1]);
  return image_ != nullptr;
}

void PixelRows::write(const PixelImage& image, const PixelPlan& plan, ChainBlocks& chain,
                      ScriptOut& out) {
  Writer writer(image, image.interlaced ? image_.get() : nullptr, out);
  if (plan.listed_clears) out.line(std::string(builder::kEncodingLineWord) + " clears listed");
  analyser_.begin(image.code_size, image.pixels(), image.colors, plan.listed_clears, &writer);
  std::span<const std::uint8_t> data;
  bool last = false;
  while (chain.next(data, last)) analyser_.put_block(data, last);
  analyser_.finish();
  writer.finish();
  image_.reset();
  out.line(builder::kEndSetKeyword);
}

}  // namespace decompiler
