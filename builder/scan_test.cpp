/*
 * Compares the scanners with the C library's sscanf on random strings, checking success, value and
 * characters taken. The generators have fixed seeds, so a failing string comes up again on the
 * next run. Fixed cases cover what that comparison leaves out: numbers too long for the library to
 * wrap, and the counts that the list readers return.
 */
#include "builder/scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace builder {
namespace {

// What the C library's formatted input reads for "%d" (with int16 wrapping for 16 bits)
// and "%02X": the value, and how many characters it took.
struct Oracle {
  bool ok;
  std::int32_t value;
  int consumed;
};

Oracle oracle_decimal(const std::string& s, unsigned bits) {
  int v = 0, n = 0;
  // %n stores the characters taken so far but is not counted in the return value, so 1 means that
  // the number was read.
  if (std::sscanf(s.c_str(), "%d%n", &v, &n) != 1) return {false, 0, 0};
  const std::int32_t wrapped =
      bits == 16 ? static_cast<std::int16_t>(static_cast<std::uint16_t>(v)) : v;
  return {true, wrapped, n};
}

Oracle oracle_hex2(const std::string& s) {
  int v = 0, n = 0;
  // %X wants an unsigned pointer. Reading the same object as int brings a signed input such as
  // "-5" back as -5, which is what scan_hex2 gives.
  if (std::sscanf(s.c_str(), "%02X%n", reinterpret_cast<unsigned*>(&v), &n) != 1)
    return {false, 0, 0};
  return {true, v, n};
}

// Past 64 bits the C library saturates where the scanner wraps: such runs are not compared.
bool has_long_digit_run(const std::string& s) {
  std::size_t run = 0;
  for (char c : s) {
    run = (c >= '0' && c <= '9') ? run + 1 : 0;
    // Every number of 18 digits fits in a signed 64-bit integer; one of 19 digits may not.
    if (run > 18) return true;
  }
  return false;
}

// Short strings from an alphabet that stresses signs, prefixes, digits and white space.
std::string random_text(std::mt19937& rng, std::size_t max_len) {
  static constexpr char kAlphabet[] = "0123456789aAfFgxX+- \t\n\v\f\r#";
  std::uniform_int_distribution<std::size_t> len(0, max_len);
  // The distribution includes its upper bound and sizeof counts the closing NUL, so the last
  // usable index is the size minus 2.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::string s(len(rng), ' ');
  for (char& c : s) c = kAlphabet[pick(rng)];
  return s;
}

TEST(Scanners, DecimalAgreesWithFormattedInput) {
  std::mt19937 rng(1);
  for (int i = 0; i < 200000; ++i) {
    std::string s = random_text(rng, 12);
    // Random text alone seldom holds a long number, so every third string gets one appended. A
    // 32-bit value shifted by at most 30 stays below 2^62, so it never turns negative.
    if (i % 3 == 0) s += std::to_string(static_cast<std::int64_t>(rng()) << (i % 31));
    if (has_long_digit_run(s)) continue;
    for (unsigned bits : {32u, 16u}) {
      SCOPED_TRACE(s);
      const Oracle want = oracle_decimal(s, bits);
      Cursor c(s);
      std::int32_t v = 0;
      ASSERT_EQ(want.ok, scan_decimal(c, bits, v));
      if (want.ok) {
        ASSERT_EQ(want.value, v);
        // The cursor must stop where sscanf did, or the next value in a list would start at the
        // wrong character.
        ASSERT_EQ(want.consumed, c.p - s.data());
      }
    }
  }
}

TEST(Scanners, TwoDigitHexAgreesWithFormattedInput) {
  std::mt19937 rng(2);
  for (int i = 0; i < 200000; ++i) {
    const std::string s = random_text(rng, 6);
    SCOPED_TRACE(s);
    const Oracle want = oracle_hex2(s);
    Cursor c(s);
    std::int32_t v = 0;
    ASSERT_EQ(want.ok, scan_hex2(c, v));
    if (want.ok) {
      ASSERT_EQ(want.value, v);
      ASSERT_EQ(want.consumed, c.p - s.data());
    }
  }
}

TEST(Scanners, DecimalsBeyondTheIntRangeWrap) {
  struct Case {
    const char* text;
    unsigned bits;
    std::int32_t want;
  };
  // The wanted values are the low bits read as two's complement: 99999999999 less 23 times 2^32 is
  // 1215752191. The smallest int is written as a difference because 2147483648 does not fit in an
  // int.
  const Case kCases[] = {
      {"4294967297", 32, 1},
      {"99999999999", 32, 1215752191},
      {"2147483648", 32, -2147483647 - 1},
      {"-1", 16, -1},
      {"65535", 16, -1},
      {"65536", 16, 0},
      {"+5", 16, 5},
      {"340282366920938463463374607431768211457", 32, 1},  // 2^128 + 1, far past 64 bits
      {"18446744073709551621", 16, 5},                     // 2^64 + 5
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    Cursor cur{std::string_view(c.text)};
    std::int32_t v = 0;
    ASSERT_TRUE(scan_decimal(cur, c.bits, v));
    EXPECT_EQ(c.want, v);
  }
}

TEST(Scanners, ValueListsCountWhatTheyRead) {
  std::array<std::int32_t, 8> v{};
  EXPECT_EQ(8, scan_decimals("320 200 7 0 7 1 0 0", v, 32));
  EXPECT_EQ(7, scan_decimals("320 200 7 0 7 1 0", v, 32));
  // The list stops at "seven", and the numbers after it are not reached.
  EXPECT_EQ(4, scan_decimals("320 200 7 0 seven 1 0 0", v, 32));
  EXPECT_EQ(8, scan_decimals("1 2 3 4 5 6 7 8 9 words", v, 32));
  EXPECT_EQ(kScanEnd, scan_decimals(" \t ", v, 32));
  EXPECT_EQ(0, scan_decimals("x", v, 32));
  std::array<std::int32_t, 2> glued{};
  // No white space is needed between values: the minus sign ends the 1 and begins the -2.
  EXPECT_EQ(2, scan_decimals("1-2", glued, 32));
  EXPECT_EQ(-2, glued[1]);

  std::array<std::string_view, 2> w;
  EXPECT_EQ(1, scan_words("ONEWORD", w));
  EXPECT_EQ(2, scan_words("  ABCDEFGHIJ\tXYZW more", w));
  EXPECT_EQ("ABCDEFGHIJ", w[0]);
  EXPECT_EQ("XYZW", w[1]);
  EXPECT_EQ(kScanEnd, scan_words("", w));
}

}  // namespace
}  // namespace builder
