/*
 * Reads decimals, short hex numbers and words from a line's text through a cursor. Each single
 * scanner works on a copy of the cursor and stores it back only on success, so a failed read takes
 * nothing, not even white space. The list readers call them in turn and stop at the first failure.
 */
#include "builder/scan.h"

namespace builder {

namespace {
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Any width other than 16 counts as 32. At 16 bits, 65535 becomes -1 and 65536 becomes 0.
std::int32_t wrap(std::uint64_t v, unsigned value_bits) {
  if (value_bits == 16) return static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}
}  // namespace

bool scan_decimal(Cursor& c, unsigned value_bits, std::int32_t& value) {
  Cursor q = c;
  q.skip_space();
  bool negative = false;
  if (!q.at_end() && (*q.p == '+' || *q.p == '-')) negative = *q.p++ == '-';
  if (q.at_end() || !is_digit(*q.p)) return false;
  std::uint64_t v = 0;  // wraps; only the low bits are kept
  while (!q.at_end() && is_digit(*q.p)) v = v * 10 + static_cast<unsigned>(*q.p++ - '0');
  // Negating in unsigned arithmetic cannot overflow, whatever the digits were.
  if (negative) v = ~v + 1;
  value = wrap(v, value_bits);
  c = q;
  return true;
}

bool scan_hex2(Cursor& c, std::int32_t& value) {
  Cursor q = c;
  q.skip_space();
  // The sign and prefix use up this width too: "-5A" gives -5 and leaves "A", and "0x1F" gives 0
  // and leaves "1F".
  int width = 2;
  bool negative = false;
  bool have_digit = false;
  if (!q.at_end() && (*q.p == '+' || *q.p == '-')) {
    negative = *q.p++ == '-';
    --width;
  }
  if (width > 0 && !q.at_end() && *q.p == '0') {
    ++q.p;
    --width;
    have_digit = true;
    // A "0x" prefix is taken when it fits the width, leaving no room for digits.
    if (width > 0 && !q.at_end() && (*q.p == 'x' || *q.p == 'X')) {
      ++q.p;
      --width;
    }
  }
  int v = 0;
  while (width > 0 && !q.at_end() && hex_digit(*q.p) >= 0) {
    v = v * 16 + hex_digit(*q.p++);
    --width;
    have_digit = true;
  }
  if (!have_digit) return false;
  value = negative ? -v : v;
  c = q;
  return true;
}

bool scan_word(Cursor& c, std::string_view& word) {
  Cursor q = c;
  q.skip_space();
  if (q.at_end()) return false;
  const char* start = q.p;
  q.skip_word();
  word = {start, static_cast<std::size_t>(q.p - start)};
  c = q;
  return true;
}

int scan_decimals(std::string_view text, std::span<std::int32_t> values, unsigned value_bits) {
  Cursor c(text);
  c.skip_space();
  // Blank text gives kScanEnd, whereas text that starts with something unreadable gives 0.
  if (c.at_end()) return values.empty() ? 0 : kScanEnd;
  int n = 0;
  for (std::int32_t& v : values) {
    if (!scan_decimal(c, value_bits, v)) break;
    ++n;
  }
  return n;
}

int scan_words(std::string_view text, std::span<std::string_view> words) {
  Cursor c(text);
  c.skip_space();
  if (c.at_end()) return words.empty() ? 0 : kScanEnd;
  int n = 0;
  for (std::string_view& w : words) {
    if (!scan_word(c, w)) break;
    ++n;
  }
  return n;
}

}  // namespace builder
