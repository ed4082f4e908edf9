#include <array>
#include <charconv>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "builder/scan.h"
#include "builder/statement.h"
#include "builder/writers.h"
#include "gifstream/blocks.h"
#include "gifstream/pixel_codec.h"

namespace builder {

namespace {

using gifstream::CodeLine;

constexpr bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool word_is(std::string_view word, std::string_view want) {
  if (word.size() != want.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != want[i]) return false;
  }
  return true;
}

// A decimal word of 64 bits; false for anything else.
bool scan_count(Cursor& c, std::uint64_t& value) {
  std::string_view word;
  if (!scan_word(c, word)) return false;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  return ec == std::errc() && end == word.data() + word.size();
}

// The rows of one image, digit by digit, across the pieces a long line comes in.
class RowParser {
 public:
  RowParser(std::uint32_t width, bool two_digits, unsigned colors, unsigned code_limit)
      : width_(width), two_digits_(two_digits), colors_(colors), code_limit_(code_limit) {}

  void begin(std::uint8_t* row) {
    row_ = row;
    count_ = 0;
    high_ = -1;
  }
  Result piece(std::string_view text) {
    for (const char ch : text) {
      const int d = hex_digit(ch);
      if (d < 0) {
        if (ch == '\n' || (is_blank(ch) && high_ < 0)) continue;
        return kPixelsNotHex;
      }
      unsigned pixel = static_cast<unsigned>(d);
      if (two_digits_) {
        if (high_ < 0) {
          high_ = d;
          continue;
        }
        pixel |= static_cast<unsigned>(high_) << 4;
        high_ = -1;
      }
      if (count_ == width_) return kPixelsRowLength;
      if (pixel >= colors_) return kPixelsIndexBeyondTable;
      if (pixel >= code_limit_) return kPixelsCodeSize;
      row_[count_++] = static_cast<std::uint8_t>(pixel);
    }
    return kOk;
  }
  Result end() const { return count_ == width_ && high_ < 0 ? kOk : kPixelsRowLength; }

 private:
  std::uint32_t width_;
  bool two_digits_;
  unsigned colors_, code_limit_;
  std::uint8_t* row_ = nullptr;
  std::uint32_t count_ = 0;
  int high_ = -1;
};

class PixelSection {
 public:
  PixelSection(OutputSink& out, std::uint64_t pixels) : encoder_(out), pixels_(pixels) {}

  gifstream::PixelEncoder& encoder() { return encoder_; }

  // An encoding line: "lzw clears listed", "lzw clear P", "lzw code P C", "lzw blocks K N",
  // "lzw noend", "lzw pad V", "lzw tail XX XX ...".
  Result encoding_line(std::string_view text, unsigned code_size, bool rows_begun) {
    Cursor c(text.substr(kEncodingLineWord.size()));
    std::string_view what;
    if (!scan_word(c, what)) return kPixelsBadEncodingLine;
    std::uint64_t a = 0, b = 0;
    if (word_is(what, "clears")) {
      std::string_view mode;
      if (!scan_word(c, mode) || !word_is(mode, "listed") || rows_begun || begun_)
        return kPixelsBadEncodingLine;
      listed_ = true;
      return kOk;
    }
    start(code_size);
    if (word_is(what, "clear")) {
      if (!scan_count(c, a) || a > pixels_ || a < last_at_) return kPixelsBadEncodingLine;
      encoder_.add_line({CodeLine::kClear, a, 0});
    } else if (word_is(what, "code")) {
      if (!scan_count(c, a) || !scan_count(c, b) || a >= pixels_ || a < last_at_ ||
          b >= gifstream::kMaxCodes)
        return kPixelsBadEncodingLine;
      encoder_.add_line({CodeLine::kCode, a, static_cast<unsigned>(b)});
    } else if (word_is(what, "noend")) {
      encoder_.set_no_end();
      return kOk;
    } else if (word_is(what, "pad")) {
      if (!scan_count(c, a) || a > 255) return kPixelsBadEncodingLine;
      encoder_.set_pad(static_cast<unsigned>(a));
      return kOk;
    } else if (word_is(what, "tail")) {
      std::array<std::uint8_t, ScriptReader::kLineBuffer / 2> bytes;
      std::size_t n = 0;
      for (c.skip_space(); !c.at_end(); c.skip_space()) {
        if (c.end - c.p < 2) return kPixelsBadEncodingLine;
        const int byte = hex_pair(c.p[0], c.p[1]);
        if (byte < 0 || (c.end - c.p > 2 && !is_space(c.p[2]))) return kPixelsBadEncodingLine;
        bytes[n++] = static_cast<std::uint8_t>(byte);
        c.p += 2;
      }
      encoder_.add_tail({bytes.data(), n});
      return kOk;
    } else if (word_is(what, "blocks")) {
      if (!scan_count(c, a) || !scan_count(c, b) || b == 0 || b > 255 || a < last_block_)
        return kPixelsBadEncodingLine;
      encoder_.add_block_line({a, static_cast<unsigned>(b)});
      last_block_ = a;
      return kOk;
    } else {
      return kPixelsBadEncodingLine;
    }
    last_at_ = a;
    return kOk;
  }

  void start(unsigned code_size) {
    if (begun_) return;
    begun_ = true;
    encoder_.begin(code_size, listed_);
  }

 private:
  gifstream::PixelEncoder encoder_;
  std::uint64_t pixels_;
  bool listed_ = false;
  bool begun_ = false;
  std::uint64_t last_at_ = 0;
  std::uint64_t last_block_ = 0;
};

bool begins_with_word(std::string_view line, std::string_view word) {
  if (line.size() < word.size() || !keyword_test(line, word)) return false;
  return line.size() == word.size() || is_space(line[word.size()]);
}

}  // namespace

Result write_image_pixels(std::string_view line, ScriptReader& script, OutputSink& out) {
  using gifstream::with_field;
  const auto value = parse_statement(line, kImagePixelsKeyword.size());
  if (!value) return kPixelsNoSeparator;
  if (value->empty()) return kPixelsNoValues;
  std::array<std::int32_t, 9> v{};
  if (scan_decimals(*value, v, script.profile().value_bits) < static_cast<int>(v.size()))
    return kPixelsTooFewValues;
  const unsigned code_size = static_cast<std::uint8_t>(v[8]);
  if (!gifstream::is_pixel_code_size(code_size)) return kPixelsCodeSize;

  gifstream::ImageDescriptor id;
  id.left = static_cast<std::uint16_t>(v[0]);
  id.top = static_cast<std::uint16_t>(v[1]);
  id.width = static_cast<std::uint16_t>(v[2]);
  id.height = static_cast<std::uint16_t>(v[3]);
  std::uint8_t packed = 0;
  packed = with_field(packed, gifstream::kLocalColorTableSize, static_cast<unsigned>(v[4]));
  packed = with_field(packed, gifstream::kImageSortFlag, v[5] != 0);
  packed = with_field(packed, gifstream::kInterlaceFlag, v[6] != 0);
  packed = with_field(packed, gifstream::kLocalColorTableFlag, v[7] != 0);
  id.packed = packed;
  // The color table in use: the image's own, else the screen's; with neither, any byte.
  unsigned colors = v[7] != 0 ? static_cast<unsigned>(gifstream::color_table_entries(
                                    gifstream::field(packed, gifstream::kLocalColorTableSize)))
                              : script.global_colors();
  if (colors == 0) colors = 256;
  const bool two_digits = colors > 16;
  const bool interlaced = v[6] != 0;
  const std::uint32_t width = id.width;
  const std::uint32_t rows = width > 0 ? id.height : 0;
  const std::uint64_t pixels = std::uint64_t{width} * rows;

  if (!out.write(id.encode())) return kPixelsWriteFailed;
  if (v[7] != 0) {
    if (const Result r = read_color_table_section(script, out); r != kOk) return r;
  }
  out.write_byte(static_cast<std::uint8_t>(code_size));  // untested: seen as the output's failure

  // One row, or the whole image when it must be put in interlaced order.
  const std::size_t buffer_size =
      interlaced ? static_cast<std::size_t>(pixels) : static_cast<std::size_t>(width);
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[buffer_size + 1]);
  if (!buffer) return kPixelsDataWriteFailed;
  PixelSection section(out, pixels);
  RowParser parser(width, two_digits, colors, 1u << code_size);
  std::uint32_t rows_read = 0;
  std::uint32_t first_line = 0;  // where the rows stopped matching, for the message
  bool rows_begun = false;

  for (;;) {
    if (!script.read_piece()) break;  // the end of the script ends the section too
    script.count_line(ScriptReader::Progress::kOut);
    std::string_view text = script.line();
    if (keyword_test(text, kEndSetKeyword)) {
      while (!script.piece_ends_line() && script.read_piece()) {
      }
      break;
    }
    std::size_t lead = 0;
    while (lead < text.size() && is_space(text[lead])) ++lead;
    if (lead == text.size() && script.piece_ends_line() && !script.piece_has_nul()) continue;
    if (begins_with_word(text.substr(lead), kEncodingLineWord)) {
      std::string_view l = text.substr(lead);
      if (!l.empty() && l.back() == '\n') l.remove_suffix(1);
      if (!script.piece_ends_line()) return kPixelsBadEncodingLine;
      if (const Result r = section.encoding_line(l, code_size, rows_begun); r != kOk) return r;
      continue;
    }
    if (rows_read == rows) return kPixelsTooManyRows;
    rows_begun = true;
    section.start(code_size);
    std::uint8_t* row = interlaced ? buffer.get() + std::size_t{rows_read} * width : buffer.get();
    parser.begin(row);
    for (;;) {
      if (script.piece_has_nul()) return kPixelsNotHex;
      if (const Result r = parser.piece(text); r != kOk) return r;
      if (script.piece_ends_line() || !script.read_piece()) break;
      text = script.line();
    }
    if (const Result r = parser.end(); r != kOk) return r;
    ++rows_read;
    if (!interlaced) {
      const bool was_diverged = section.encoder().diverged();
      if (!section.encoder().put({row, width})) return kPixelsDataWriteFailed;
      if (!was_diverged && section.encoder().diverged()) first_line = script.line_count();
    }
  }
  if (rows_read < rows) return kPixelsTooFewRows;
  section.start(code_size);
  auto& encoder = section.encoder();
  if (interlaced) {
    for (std::uint32_t n = 0; n < rows; ++n) {
      const std::uint8_t* row =
          buffer.get() + std::size_t{gifstream::interlaced_row(n, rows)} * width;
      if (!encoder.put({row, width})) return kPixelsDataWriteFailed;
    }
  }
  if (!encoder.finish()) return kPixelsDataWriteFailed;
  out.write_byte(gifstream::kBlockTerminator);  // untested: seen as the output's failure
  if (encoder.diverged()) {
    std::string message = "\nsetimagepixels";
    if (first_line != 0) message += " (line " + std::to_string(first_line) + ")";
    message += ": the pixels no longer match its lzw lines from pixel " +
               std::to_string(encoder.diverged_at()) +
               " on; encoded there on with the default policy.\n";
    script.console().err(message);
  }
  return kOk;
}

}  // namespace builder
