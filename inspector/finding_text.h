// The checker's messages: built in one string kept for the run, so that a finding costs no
// allocation once the string has grown.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "inspector/findings.h"
#include "textout/text_out.h"

namespace inspector {

class Text {
 public:
  explicit Text(std::string& s) : s_(s) { s_.clear(); }
  Text& operator<<(std::string_view s) {
    s_ += s;
    return *this;
  }
  Text& operator<<(std::uint64_t v) {
    char digits[20];
    std::size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (n > 0) s_ += digits[--n];
    return *this;
  }
  Text& hex(std::uint8_t b) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    s_ += "0x";
    s_ += kDigits[b >> 4];
    s_ += kDigits[b & 15];
    return *this;
  }
  // File bytes shown as text: printable ASCII as it is, anything else as \xHH.
  Text& quoted(std::span<const std::uint8_t> bytes) {
    s_ += '"';
    for (std::uint8_t b : bytes) {
      if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
        s_ += static_cast<char>(b);
      } else {
        textout::append_escaped(s_, b);
      }
    }
    s_ += '"';
    return *this;
  }

 private:
  std::string& s_;
};

// The finding of a check from the table, with the message in `text`.
inline Finding make_finding(std::string_view name, std::uint64_t offset, const std::string& text) {
  const CheckInfo* info = find_check(name);
  return Finding{.offset = offset,
                 .severity = info != nullptr ? info->severity : Severity::kError,
                 .name = name,
                 .message = text};
}

}  // namespace inspector
