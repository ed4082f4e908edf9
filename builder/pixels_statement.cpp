#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "builder/language.h"
#include "builder/scan.h"
#include "builder/statement.h"
#include "builder/writers.h"
#include "cli/signals.h"
#include "gifstream/blocks.h"
#include "gifstream/lzw_encoder.h"

namespace builder {

namespace {

// Leaves out the line feed, which the row parser treats apart: inside a pixel a blank is a fault,
// a line feed is passed over.
constexpr bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Folds only the first argument to lower case, so the second must be in lower case already:
// "ClearAt" matches "clearat".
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
  // from_chars stops at the first character that is no digit, so the test of the end refuses
  // "12x". A sign fails too, and a value past 64 bits comes back as an error code.
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  return ec == std::errc() && end == word.data() + word.size();
}

// What a row fault's message says: the row's pixels (beyond the width: at least that many when
// something else stopped the count), a lone digit left over, and the x, column and index of the
// bad index of kPixelsIndexBeyondTable and kPixelsCodeSize.
struct RowFault {
  std::uint64_t found;
  bool counted_all;
  bool lone_digit;
  std::uint32_t x;
  std::size_t column;
  unsigned index;
};

// The rows of one image, digit by digit, across the pieces a long line comes in. After a fault
// it keeps what the message about it says.
class RowParser {
 public:
  RowParser(std::uint32_t width, bool two_digits, unsigned colors, unsigned code_limit)
      : width_(width), two_digits_(two_digits), colors_(colors), code_limit_(code_limit) {}

  void begin(std::uint8_t* row) {
    row_ = row;
    count_ = 0;
    high_ = -1;
    columns_ = 0;
    beyond_ = false;
  }
  Result piece(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    if (beyond_) return count_beyond(p, end);
    // The shapes a script written by gif2vornik has take the quick loop; the full step takes
    // one character at a time of anything else, and any fault.
    for (p = common_shapes(p, end); p != end; p = common_shapes(p + 1, end)) {
      const char ch = *p;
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
      if (count_ == width_) {
        beyond_ = true;
        found_ = std::uint64_t{width_} + 1;
        counted_all_ = true;
        return count_beyond(p + 1, end);
      }
      if (pixel >= colors_ || pixel >= code_limit_) {
        // Worked out here, not at every digit. A pair's digits stand side by side (only a line's
        // end, which ends the row, may follow its first), so it stands a column before its
        // second digit.
        bad_index_ = pixel;
        bad_column_ = columns_ + static_cast<std::size_t>(p - text.data()) + (two_digits_ ? 0 : 1);
        return pixel >= colors_ ? kPixelsIndexBeyondTable : kPixelsCodeSize;
      }
      row_[count_++] = static_cast<std::uint8_t>(pixel);
    }
    columns_ += text.size();
    return kOk;
  }
  Result end() const { return count_ == width_ && high_ < 0 && !beyond_ ? kOk : kPixelsRowLength; }
  // Past a row's pixel beyond the width: the rest of its line is counted, and nothing else.
  bool beyond_width() const { return beyond_; }

  // What a message says of the row, by value: a parser whose address is taken keeps its state
  // in memory, and every pixel stored through the row then reloads it.
  RowFault fault() const {
    return {beyond_ ? found_ : count_,
            !beyond_ || counted_all_,
            !beyond_ && high_ >= 0,
            count_,
            bad_column_,
            bad_index_};
  }

 private:
  // The pixels of "XX XX XX" and "XXXX", a pixel a step while they last, up to the row's width;
  // the first character that is not of them is returned. The state is kept in locals: a store of
  // a pixel may alias any member.
  const char* common_shapes(const char* p, const char* end) {
    const unsigned limit = std::min(colors_, code_limit_);
    std::uint8_t* const row = row_;
    std::uint32_t count = count_;
    const std::size_t room = width_ - count;
    const auto left = static_cast<std::size_t>(end - p);
    if (two_digits_) {
      if (high_ >= 0) return p;  // a pair begun in the piece before
      for (const char* const stop = p + 3 * std::min(room, left / 3); p != stop; p += 3) {
        // A character that is no digit makes the pair negative: too large as unsigned.
        const auto v = static_cast<unsigned>(hex_pair(p[0], p[1]));
        if (v >= limit || p[2] != ' ') break;
        row[count++] = static_cast<std::uint8_t>(v);
      }
    } else {
      for (const char* const stop = p + std::min(room, left); p != stop; ++p) {
        const auto v = static_cast<unsigned>(hex_digit(*p));
        if (v >= limit) break;
        row[count++] = static_cast<std::uint8_t>(v);
      }
    }
    count_ = count;
    return p;
  }
  Result count_beyond(const char* p, const char* end) {
    for (; p != end && counted_all_; ++p) {
      const char ch = *p;
      if (hex_digit(ch) >= 0) {
        if (!two_digits_ || high_ >= 0) {
          ++found_;
          high_ = -1;
        } else {
          high_ = 0;
        }
      } else if (ch != '\n' && !(is_blank(ch) && high_ < 0)) {
        counted_all_ = false;
      }
    }
    return kOk;
  }

  std::uint32_t width_;
  bool two_digits_;
  unsigned colors_, code_limit_;
  std::uint8_t* row_ = nullptr;
  std::uint32_t count_ = 0;
  int high_ = -1;
  std::size_t columns_ = 0;  // of the row's line, in the pieces before this one
  bool beyond_ = false;
  std::uint64_t found_ = 0;
  bool counted_all_ = true;
  std::size_t bad_column_ = 0;
  unsigned bad_index_ = 0;
};

// The encoding lines, gathered into the policy the encoder starts with: they come before the
// rows.
class EncodingLines {
 public:
  // "lzw nofirstclear", "lzw clearat N", "lzw clear P", "lzw match P L", "lzw blocks N COUNT",
  // "lzw noend", "lzw pad V", "lzw tail XX XX ...".
  Result line(std::string_view text, std::uint64_t pixels) {
    Cursor c(text.substr(kEncodingLineWord.size()));
    std::string_view what;
    if (!scan_word(c, what)) return kPixelsBadEncodingLine;
    std::uint64_t a = 0, b = 0;
    if (word_is(what, "nofirstclear")) {
      policy_.first_clear = false;
    } else if (word_is(what, "clearat")) {
      // Only the upper limit is tested here. The lower one depends on the code size, so a value
      // too small is refused when start() creates the encoder.
      if (!scan_count(c, a) || a > gifstream::kLzwTableSize) return kPixelsBadEncodingLine;
      policy_.clear_at = static_cast<std::uint16_t>(a);
    } else if (word_is(what, "clear")) {
      // Positions may repeat but not go back, and one equal to the pixel count is accepted: a
      // clear after the last pixel.
      if (!scan_count(c, a) || a > pixels || (!policy_.clears.empty() && a < policy_.clears.back()))
        return kPixelsBadEncodingLine;
      policy_.clears.push_back(a);
    } else if (word_is(what, "match")) {
      // Unlike a clear, a match must start on a pixel of the image and strictly after the match
      // before it.
      if (!scan_count(c, a) || !scan_count(c, b) || a >= pixels || b == 0 ||
          b > gifstream::kLzwTableSize ||
          (!policy_.matches.empty() && a <= policy_.matches.back().at))
        return kPixelsBadEncodingLine;
      policy_.matches.push_back({a, static_cast<std::uint16_t>(b)});
    } else if (word_is(what, "blocks")) {
      // The size has to fit the length byte of a sub-block, where 0 is the terminator. A count of
      // 0 runs to the end of the data, so no further run may follow it.
      if (!scan_count(c, a) || !scan_count(c, b) || a == 0 || a > 255 ||
          (!policy_.sub_blocks.empty() && policy_.sub_blocks.back().count == 0))
        return kPixelsBadEncodingLine;
      policy_.sub_blocks.push_back({static_cast<std::uint8_t>(a), b});
    } else if (word_is(what, "noend")) {
      policy_.end_code = false;
    } else if (word_is(what, "pad")) {
      if (!scan_count(c, a) || a > 255) return kPixelsBadEncodingLine;
      policy_.padding = static_cast<std::uint8_t>(a);
    } else if (word_is(what, "tail")) {
      // Takes words of exactly two digits: "2" and "0203" both fail. A second tail line adds its
      // bytes to those of the first.
      for (c.skip_space(); !c.at_end(); c.skip_space()) {
        if (c.end - c.p < 2) return kPixelsBadEncodingLine;
        const int byte = hex_pair(c.p[0], c.p[1]);
        if (byte < 0 || (c.end - c.p > 2 && !is_space(c.p[2]))) return kPixelsBadEncodingLine;
        policy_.trailing.push_back(static_cast<std::uint8_t>(byte));
        c.p += 2;
      }
    } else {
      return kPixelsBadEncodingLine;
    }
    return kOk;
  }
  const gifstream::LzwPolicy& policy() const { return policy_; }

 private:
  gifstream::LzwPolicy policy_;
};

// A line before the error report that says what the statement found: "setimagepixels: " and
// the words.
void say(ScriptReader& script, std::string_view words) {
  std::string line = "\n";
  line.append(kImagePixelsKeyword).append(": ").append(words).append(".\n");
  script.console().err(line);
}

// What was wrong with the row: the pixels it has and the image's width, or the bad index, where
// it stands, and what it goes beyond.
void say_row_fault(ScriptReader& script, Result r, const RowFault& fault, std::uint32_t row,
                   std::uint32_t rows, std::uint32_t width, unsigned colors, unsigned code_size) {
  std::string words = "row " + std::to_string(row) + " of " + std::to_string(rows) + ": ";
  const auto bad_index = [&] {
    words += "index " + std::to_string(fault.index) + " at x " + std::to_string(fault.x) +
             " (column " + std::to_string(fault.column) + "); ";
  };
  if (r == kPixelsRowLength) {
    words += std::to_string(fault.found) + (fault.found == 1 ? " pixel" : " pixels");
    if (!fault.counted_all) words += " or more";
    if (fault.lone_digit) words += " and a lone digit";
    words += ", but the image is " + std::to_string(width) + " wide";
  } else if (r == kPixelsIndexBeyondTable) {
    bad_index();
    words += "the color table in use has " + std::to_string(colors) + " entries";
  } else if (r == kPixelsCodeSize) {
    bad_index();
    words += "code size " + std::to_string(code_size) + " carries indices up to " +
             std::to_string((1u << code_size) - 1);
  } else {
    return;  // a character that is no digit: the report's words say it
  }
  say(script, words);
}

// The word has to end where the match ends: "lzwnoend" is no encoding line and is read as a row.
bool begins_with_word(std::string_view line, std::string_view word) {
  if (line.size() < word.size() || !keyword_test(line, word)) return false;
  return line.size() == word.size() || is_space(line[word.size()]);
}

}  // namespace

Result write_image_pixels(std::string_view line, ScriptReader& script, OutputSink& out) {
  const auto value = parse_statement(line, kImagePixelsKeyword.size());
  if (!value) return kPixelsNoSeparator;
  if (value->empty()) return kPixelsNoValues;
  std::array<std::int32_t, 9> v{};
  if (scan_decimals(*value, v, script.profile().value_bits) < static_cast<int>(v.size()))
    return kPixelsTooFewValues;
  const unsigned code_size = static_cast<std::uint8_t>(v[8]);
  if (code_size < gifstream::kLzwMinCodeSizeLow || code_size > gifstream::kLzwMinCodeSizeHigh)
    return kPixelsCodeSize;

  const gifstream::ImageDescriptor id = image_descriptor_of(v);
  const std::uint8_t packed = id.packed;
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
  if (pixels > script.max_pixels()) {
    say(script, std::to_string(width) + " x " + std::to_string(rows) + " = " +
                    std::to_string(pixels) + " pixels, more than the limit of " +
                    std::to_string(script.max_pixels()));
    return kPixelsBeyondLimit;
  }

  if (!out.write(id.encode())) return kPixelsWriteFailed;
  if (v[7] != 0) {
    if (const Result r = read_color_table_section(script, out, v[4]); r != kOk) return r;
  }

  // One row, or the whole image when it must be put in interlaced order.
  const std::size_t buffer_size =
      interlaced ? static_cast<std::size_t>(pixels) : static_cast<std::size_t>(width);
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[buffer_size + 1]);
  if (!buffer) return kOutOfMemory;
  EncodingLines lines;
  std::optional<gifstream::LzwEncoder> encoder;  // from the first row on: the lines are in
  // The encoder writes the code size, the sub-blocks and the Block Terminator.
  const auto start = [&]() -> Result {
    if (encoder) return kOk;
    encoder.emplace(code_size, out, &lines.policy());
    switch (encoder->result()) {
      case gifstream::LzwEncodeResult::kOk:
        return kOk;
      case gifstream::LzwEncodeResult::kBadMinCodeSize:
        return kPixelsCodeSize;
      default:
        return kPixelsBadEncodingLine;
    }
  };
  RowParser parser(width, two_digits, colors, 1u << code_size);
  std::uint32_t rows_read = 0;
  std::uint32_t first_line = 0;  // where the rows stopped matching, for the message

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
      if (!script.piece_ends_line() || encoder) return kPixelsBadEncodingLine;
      if (const Result r = lines.line(l, pixels); r != kOk) return r;
      continue;
    }
    if (rows_read == rows) {
      say(script, "a row below the last: the image has " + std::to_string(rows) + " rows");
      return kPixelsRowCount;
    }
    if (cli::interrupted()) return kInterrupted;  // a row of a large image takes a while
    if (const Result r = start(); r != kOk) return r;
    std::uint8_t* row = interlaced ? buffer.get() + std::size_t{rows_read} * width : buffer.get();
    parser.begin(row);
    Result r = kOk;
    for (;;) {
      if (script.piece_has_nul() && !parser.beyond_width()) {
        r = kPixelsNotHex;
        break;
      }
      if (r = parser.piece(text); r != kOk) break;
      if (script.piece_ends_line() || !script.read_piece()) break;
      text = script.line();
    }
    if (r == kOk) r = parser.end();
    if (r != kOk) {
      say_row_fault(script, r, parser.fault(), rows_read + 1, rows, width, colors, code_size);
      return r;
    }
    ++rows_read;
    if (!interlaced) {
      const bool fitted = encoder->fits_policy();
      if (encoder->pixels({row, width}) != gifstream::LzwEncodeResult::kOk)
        return kPixelsDataWriteFailed;
      if (fitted && !encoder->fits_policy()) {
        first_line = script.line_count();
        encoder->drop_policy();  // an edit: the default policy from here on
      }
    }
  }
  if (rows_read < rows) {
    say(script, std::to_string(rows_read) + " of its " + std::to_string(rows) + " rows before " +
                    (script.at_end() ? "the end of the script" : "endset"));
    return kPixelsRowCount;
  }
  if (const Result r = start(); r != kOk) return r;
  if (interlaced) {
    for (std::uint32_t n = 0; n < rows; ++n) {
      if (cli::interrupted()) return kInterrupted;
      const std::uint8_t* row =
          buffer.get() + std::size_t{gifstream::interlaced_row(n, rows)} * width;
      const bool fitted = encoder->fits_policy();
      if (encoder->pixels({row, width}) != gifstream::LzwEncodeResult::kOk)
        return kPixelsDataWriteFailed;
      if (fitted && !encoder->fits_policy()) encoder->drop_policy();
    }
  }
  if (encoder->finish() != gifstream::LzwEncodeResult::kOk) return kPixelsDataWriteFailed;
  if (!encoder->fits_policy()) {
    std::string message = "\nsetimagepixels";
    if (first_line != 0) message += " (line " + std::to_string(first_line) + ")";
    message += ": the pixels no longer match its lzw lines from pixel " +
               std::to_string(encoder->misfit_at()) +
               " on; the rest of the image is encoded with the default policy.\n";
    script.console().err(message);
  }
  return kOk;
}

}  // namespace builder
