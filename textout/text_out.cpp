/*
 * Collects text in a fixed buffer in front of a byte sink and makes bytes that would steer a
 * terminal visible as \xHH. The escaping loops share one pattern: shown_run() measures the text
 * that can pass, control_length() the control after it, and the loop goes on behind both. TextOut
 * applies this to its buffer, visible_on_terminal() to a string, and EscapingSink to a stream,
 * where it first rejoins characters cut between writes. Buffered text reaches the sink only when
 * room runs out, on flush() or on destruction.
 */
#include "textout/text_out.h"

#include <cstring>

namespace textout {

void TextOut::flush() {
  // An empty buffer causes no write, so the destructor's flush after an explicit one sends
  // nothing.
  if (used_ == 0) return;
  (void)sink_.write({reinterpret_cast<const std::uint8_t*>(buffer_.get()), used_});
  used_ = 0;
}

void TextOut::put(std::string_view s) {
  while (!s.empty()) {
    // Flushing only when more text is waiting leaves an exactly full buffer in place. It also
    // guarantees that n is at least 1, so the loop advances: with 5 bytes free, 7 bytes go in as
    // 5, a flush, then 2.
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

namespace {

// The length of the whole UTF-8 sequence of 2 to 4 bytes that begins `b`, or 0 when none does.
std::size_t utf8_sequence(std::span<const std::uint8_t> b) {
  // The caller must pass at least one byte. C0 and C1 are no leads here, since they could only
  // begin overlong forms.
  const unsigned lead = b[0];
  const std::size_t n = lead >= 0xC2 && lead <= 0xDF   ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
  if (n == 0 || b.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b[i] & 0xC0) != 0x80) return 0;
  }
  // Overlong forms could hide a C1 control from the check below.
  if ((lead == 0xE0 && b[1] < 0xA0) || (lead == 0xF0 && b[1] < 0x90)) return 0;
  return n;
}

bool is_utf8_c1(std::span<const std::uint8_t> b) {
  return b.size() >= 2 && b[0] == 0xC2 && b[1] >= 0x80 && b[1] <= 0x9F;
}

}  // namespace

std::size_t shown_run(std::span<const std::uint8_t> bytes) {
  std::size_t n = 0;
  while (n < bytes.size()) {
    const std::uint8_t c = bytes[n];
    if (c < 0x80) {
      if (is_terminal_control(c)) return n;
      ++n;
      continue;
    }
    const auto rest = bytes.subspan(n);
    // This must come before the sequence check, because C2 9B is also a whole two-byte sequence
    // and would pass as text.
    if (is_utf8_c1(rest)) return n;
    const std::size_t sequence = utf8_sequence(rest);
    if (sequence > 0) {
      // Skipping the whole sequence keeps its continuation bytes from being taken for controls:
      // the 81 in C4 81 is text, while a lone 81 stops the run.
      n += sequence;
    } else if (is_terminal_control(c)) {
      return n;
    } else {
      ++n;  // a byte of another 8-bit text: shown as it is, as before
    }
  }
  return n;
}

std::size_t control_length(std::span<const std::uint8_t> bytes) {
  return is_utf8_c1(bytes) ? 2 : 1;
}

void TextOut::put_escaped(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t n = shown_run(bytes);
    put_bytes(bytes.first(n));
    // Past this point a control begins the rest, so at least one byte is consumed in each round.
    if (n == bytes.size()) return;
    bytes = bytes.subspan(n);
    const std::size_t k = control_length(bytes);
    for (std::size_t i = 0; i < k; ++i) put_escape(bytes[i]);
    bytes = bytes.subspan(k);
  }
}

void TextOut::put_escape(std::uint8_t b) {
  // Reserving all four bytes at once keeps the escape in one piece in the buffer; commit() then
  // counts them as used.
  char* p = reserve(4);
  p[0] = '\\';
  p[1] = 'x';
  std::memcpy(p + 2, kHexTable.entry[b].data(), 2);
  commit(p + 4);
}

void TextOut::put_line_text(std::string_view s) {
  std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
  while (!bytes.empty()) {
    std::size_t n = 0;
    while (n < bytes.size() && bytes[n] != '\t' && bytes[n] != '\n') ++n;
    // put_escaped() lets tabs and line feeds through, so the text is cut at them and they are
    // escaped here. Both are ASCII, so a cut never splits a UTF-8 character.
    put_escaped(bytes.first(n));
    if (n == bytes.size()) return;
    put_escape(bytes[n]);
    bytes = bytes.subspan(n + 1);
  }
}

void append_escaped(std::string& s, unsigned char c) {
  s += "\\x";
  s.append(kHexTable.entry[c].data(), 2);
}

std::string visible_on_terminal(std::string_view text) {
  std::string s;
  // Only a lower bound: each escaped byte grows to four characters.
  s.reserve(text.size());
  std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(text.data()),
                                      text.size()};
  while (!bytes.empty()) {
    const std::size_t n = shown_run(bytes);
    s.append(reinterpret_cast<const char*>(bytes.data()), n);
    bytes = bytes.subspan(n);
    if (bytes.empty()) break;
    const std::size_t k = control_length(bytes);
    for (std::size_t i = 0; i < k; ++i) append_escaped(s, bytes[i]);
    bytes = bytes.subspan(k);
  }
  return s;
}

std::string visible_in_line(std::string_view text) {
  // Escaping the controls first is harmless to the second pass, as the escapes added contain
  // neither tab nor line feed.
  const std::string shown = visible_on_terminal(text);  // tabs and line feeds left as they are
  std::string s;
  s.reserve(shown.size());
  for (const char c : shown) {
    if (c == '\t' || c == '\n') {
      append_escaped(s, static_cast<unsigned char>(c));
    } else {
      s += c;
    }
  }
  return s;
}

namespace {

// How many bytes at the end of `bytes` begin a UTF-8 sequence that is not complete yet.
std::size_t incomplete_tail(std::span<const std::uint8_t> bytes) {
  // Three bytes back are enough, since a sequence has at most four and an incomplete one at most
  // three. For E2 82 the lead is found at back 2 and needs 3, so 2 is returned; for C3 A9 it needs
  // just the 2 present, so 0.
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const std::uint8_t c = bytes[bytes.size() - back];
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t need = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

}  // namespace

bool EscapingSink::write(std::span<const std::uint8_t> bytes) {
  // Declared outside the branch because `bytes` may point into it until the end of the call.
  std::string joined;
  if (held_size_ > 0) {
    joined.assign(reinterpret_cast<const char*>(held_.data()), held_size_);
    joined.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    bytes = {reinterpret_cast<const std::uint8_t*>(joined.data()), joined.size()};
    held_size_ = 0;
  }
  const std::size_t tail = incomplete_tail(bytes);
  // The tail is kept raw, not escaped: a C2 held here and a 9B in the next write are then judged
  // together as one C1 control.
  std::copy(bytes.end() - static_cast<std::ptrdiff_t>(tail), bytes.end(), held_.begin());
  held_size_ = tail;
  bytes = bytes.first(bytes.size() - tail);
  out_ = visible_on_terminal({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  return inner_.write({reinterpret_cast<const std::uint8_t*>(out_.data()), out_.size()});
}

bool EscapingSink::finish() {
  if (held_size_ == 0) return true;
  out_ = visible_on_terminal({reinterpret_cast<const char*>(held_.data()), held_size_});
  // Cleared before the write, so a second finish(), such as the destructor's, writes nothing
  // again.
  held_size_ = 0;
  return inner_.write({reinterpret_cast<const std::uint8_t*>(out_.data()), out_.size()});
}

void TextOut::put_unsigned(unsigned v) {
  char digits[12];
  char* p = digits + sizeof digits;
  // The digits are filled in from the end, lowest first; testing after the first round makes 0
  // print as one digit.
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  put({p, static_cast<std::size_t>(digits + sizeof digits - p)});
}

void TextOut::put_signed(int v) {
  if (v < 0) {
    put('-');
    // Negating in unsigned arithmetic avoids the overflow that -v has for INT_MIN, and gives
    // 2147483648 there.
    put_unsigned(0u - static_cast<unsigned>(v));
  } else {
    put_unsigned(static_cast<unsigned>(v));
  }
}

void TextOut::put_hex(std::uint8_t b) { put({kHexTable.entry[b].data(), 2}); }

void TextOut::put_padded_text(std::span<const std::uint8_t> bytes, std::size_t width) {
  // The width counts bytes before escaping, so escapes can make the result wider; longer text is
  // cut to the width. For A 1B B 0 C and width 5, n is 3 and two blanks come first.
  std::size_t n = 0;
  while (n < bytes.size() && n < width && bytes[n] != 0) ++n;
  for (std::size_t i = n; i < width; ++i) put(' ');
  put_text(bytes.first(n));
}

}  // namespace textout
