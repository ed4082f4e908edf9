// Value scanners that read exactly as formatted input's "%d", "%02X" and "%s" do,
// without its per-call cost.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace builder {

// HT, LF, VT, FF, CR and blank.
constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A cursor over one line's text.
struct Cursor {
  const char* p;
  const char* end;

  explicit Cursor(std::string_view s) : p(s.data()), end(s.data() + s.size()) {}
  bool at_end() const { return p == end; }
  void skip_space() {
    while (p != end && is_space(*p)) ++p;
  }
  void skip_word() {
    while (p != end && !is_space(*p)) ++p;
  }
  std::string_view rest() const { return {p, static_cast<std::size_t>(end - p)}; }
};

// "%d": a decimal wrapped to value_bits (two's complement). False leaves the cursor unchanged.
bool scan_decimal(Cursor& c, unsigned value_bits, std::int32_t& value);
// "%02X": at most two characters after the white space, sign and "0x" included.
bool scan_hex2(Cursor& c, std::int32_t& value);
// "%s": one word.
bool scan_word(Cursor& c, std::string_view& word);

// What a value list read returns when the text ends before the first value.
inline constexpr int kScanEnd = -1;

// "%d %d ...": as many decimals as values has room for; the count read, or kScanEnd.
int scan_decimals(std::string_view text, std::span<std::int32_t> values, unsigned value_bits);
// "%s %s ...".
int scan_words(std::string_view text, std::span<std::string_view> words);

}  // namespace builder
