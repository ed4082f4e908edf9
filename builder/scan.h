// Value scanners that read exactly as formatted input's "%d", "%02X" and "%s" do,
// without its per-call cost.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace builder {

// HT, LF, VT, FF, CR and blank.
constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
struct HexTable {
  signed char value[256];
  constexpr HexTable() : value() {
    for (int c = 0; c < 256; ++c) {
      value[c] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                 : -1);
    }
  }
};
inline constexpr HexTable kHexTable;
constexpr int hex_digit(char c) { return kHexTable.value[static_cast<unsigned char>(c)]; }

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
// "%02X" at a word of two hex digits, the shape of nearly every data byte; the full scan for
// anything else.
inline bool scan_hex2_fast(Cursor& c, std::int32_t& value) {
  if (c.end - c.p >= 2) {
    const int high = hex_digit(c.p[0]);
    const int low = hex_digit(c.p[1]);
    if ((high | low) >= 0) {
      value = high * 16 + low;
      c.p += 2;
      return true;
    }
  }
  return scan_hex2(c, value);
}
// "%s": one word.
bool scan_word(Cursor& c, std::string_view& word);

// What a value list read returns when the text ends before the first value.
inline constexpr int kScanEnd = -1;

// "%d %d ...": as many decimals as values has room for; the count read, or kScanEnd.
int scan_decimals(std::string_view text, std::span<std::int32_t> values, unsigned value_bits);
// "%s %s ...".
int scan_words(std::string_view text, std::span<std::string_view> words);

}  // namespace builder
