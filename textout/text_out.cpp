#include "textout/text_out.h"

#include <cstring>

namespace textout {

void TextOut::flush() {
  if (used_ == 0) return;
  (void)sink_.write({reinterpret_cast<const std::uint8_t*>(buffer_.get()), used_});
  used_ = 0;
}

void TextOut::put(std::string_view s) {
  while (!s.empty()) {
    if (used_ == size_) flush();
    const std::size_t n = std::min(s.size(), size_ - used_);
    std::memcpy(buffer_.get() + used_, s.data(), n);
    used_ += n;
    s.remove_prefix(n);
  }
}

void TextOut::put_bytes(std::span<const std::uint8_t> bytes) {
  put({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

void TextOut::put_text(std::span<const std::uint8_t> bytes) {
  if (escape_controls_) {
    put_escaped(bytes);
  } else {
    put_bytes(bytes);
  }
}

void TextOut::put_escaped(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    std::size_t n = 0;
    while (n < bytes.size() && !is_terminal_control(bytes[n])) ++n;
    put_bytes(bytes.first(n));
    if (n == bytes.size()) return;
    char* p = reserve(4);
    p[0] = '\\';
    p[1] = 'x';
    std::memcpy(p + 2, kHexTable.entry[bytes[n]].data(), 2);
    commit(p + 4);
    bytes = bytes.subspan(n + 1);
  }
}

void append_escaped(std::string& s, unsigned char c) {
  s += "\\x";
  s.append(kHexTable.entry[c].data(), 2);
}

std::string visible_on_terminal(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (is_terminal_control(b)) {
      append_escaped(s, b);
    } else {
      s += c;
    }
  }
  return s;
}

void TextOut::put_unsigned(unsigned v) {
  char digits[12];
  char* p = digits + sizeof digits;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  put({p, static_cast<std::size_t>(digits + sizeof digits - p)});
}

void TextOut::put_signed(int v) {
  if (v < 0) {
    put('-');
    put_unsigned(0u - static_cast<unsigned>(v));
  } else {
    put_unsigned(static_cast<unsigned>(v));
  }
}

void TextOut::put_hex(std::uint8_t b) { put({kHexTable.entry[b].data(), 2}); }

void TextOut::put_padded_text(std::span<const std::uint8_t> bytes, std::size_t width) {
  std::size_t n = 0;
  while (n < bytes.size() && n < width && bytes[n] != 0) ++n;
  for (std::size_t i = n; i < width; ++i) put(' ');
  put_text(bytes.first(n));
}

}  // namespace textout
