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

// Two hex digits in one step: the high digit's table holds its value times 16, and any
// character that is no digit sets the sign bit, so an OR both joins the digits and tests them.
struct HexPairTable {
  std::int16_t high[256];
  std::int16_t low[256];
  constexpr HexPairTable() : high(), low() {
    for (int c = 0; c < 256; ++c) {
      const int v = HexTable().value[c];
      high[c] = static_cast<std::int16_t>(v < 0 ? -0x8000 : v * 16);
      low[c] = static_cast<std::int16_t>(v < 0 ? -0x8000 : v);
    }
  }
};
inline constexpr HexPairTable kHexPairTable;
// The byte that the digits a and b give, or a negative value when either is no hex digit.
constexpr int hex_pair(char a, char b) {
  return kHexPairTable.high[static_cast<unsigned char>(a)] |
         kHexPairTable.low[static_cast<unsigned char>(b)];
}
static_assert(hex_pair('f', 'A') == 0xFA && hex_pair('0', '9') == 0x09);
static_assert(hex_pair('g', '0') < 0 && hex_pair('0', ' ') < 0 && hex_pair('\0', '\xff') < 0);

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
    if (const int v = hex_pair(c.p[0], c.p[1]); v >= 0) {
      value = v;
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
