// Text output shared by the listings and the scripts: a large buffer in front of a ByteSink,
// table-driven number and hex formatting, and escapes for text bound for a terminal.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "gifstream/streams.h"

namespace textout {

// A byte that would steer a terminal rather than show: C0 controls but tab and line feed, DEL,
// and the C1 controls 80..9F.
constexpr bool is_terminal_control(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F);
}

// How many of the first bytes of `bytes` show as they are on a terminal: they end before the
// first terminal control, where a byte 80..9F counts only outside a whole UTF-8 sequence and
// the UTF-8 form of a C1 control (C2 80..C2 9F) counts as one.
std::size_t shown_run(std::span<const std::uint8_t> bytes);
// The length (1, or 2 for C2 80..C2 9F) of the control that begins a span shown_run() stopped
// at.
std::size_t control_length(std::span<const std::uint8_t> bytes);

// `text` with each terminal control written as "\xHH" (upper-case hex), for a terminal.
std::string visible_on_terminal(std::string_view text);
// `text` as TextOut::put_line_text() puts it: tabs and line feeds escaped too.
std::string visible_in_line(std::string_view text);
// Appends c as "\xHH".
void append_escaped(std::string& s, unsigned char c);

// A stream bound for a terminal: every terminal control in it is written as "\\xHH". A UTF-8
// sequence cut between two writes is held back until its end arrives, so that it is judged whole.
class EscapingSink final : public gifstream::ByteSink {
 public:
  explicit EscapingSink(gifstream::ByteSink& inner) : inner_(inner) {}
  ~EscapingSink() override { (void)finish(); }
  bool write(std::span<const std::uint8_t> bytes) override;
  // Writes what was held back.
  bool finish();
  bool closed_by_reader() const override { return inner_.closed_by_reader(); }

 private:
  gifstream::ByteSink& inner_;
  std::string out_;
  std::array<std::uint8_t, 4> held_{};
  std::size_t held_size_ = 0;
};

class TextOut {
 public:
  // The default buffer; a larger one pays where the text goes to a regular file.
  static constexpr std::size_t kBufferSize = std::size_t{1} << 16;
  // Room reserve() can always give at once.
  static constexpr std::size_t kMaxReserve = 4096;

  // escape_controls: the text goes to a terminal, so put_text() shows controls as "\xHH".
  // buffer_size: allocated once, here; a size below kMaxReserve is taken as kMaxReserve.
  explicit TextOut(gifstream::ByteSink& sink, bool escape_controls = false,
                   std::size_t buffer_size = kBufferSize)
      : sink_(sink),
        escape_controls_(escape_controls),
        size_(std::max(buffer_size, kMaxReserve)),
        buffer_(std::make_unique_for_overwrite<char[]>(size_)) {}
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;
  ~TextOut() { flush(); }

  void put(std::string_view s);
  void put(char c) {
    *reserve(1) = c;
    ++used_;
  }
  void put_bytes(std::span<const std::uint8_t> bytes);  // unchanged, NUL bytes included
  // Text taken from the file or the command line: unchanged, or escaped for a terminal.
  void put_text(std::span<const std::uint8_t> bytes);
  void put_text(std::string_view s) {
    put_text({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
  }
  // Text that must stay within its line, whatever the stream: every terminal control, tab and
  // line feed shown as "\xHH", so that it can neither break the line nor fake another.
  void put_line_text(std::string_view s);
  void put_unsigned(unsigned v);
  void put_signed(int v);
  void put_signed16(std::uint16_t v) { put_signed(static_cast<std::int16_t>(v)); }
  void put_hex(std::uint8_t b);  // two upper-case digits
  // Text bytes padded on the left with blanks to `width`, ending early at a zero byte; put as
  // put_text() puts them.
  void put_padded_text(std::span<const std::uint8_t> bytes, std::size_t width);

  // Direct formatting: a pointer with at least n <= kMaxReserve free bytes, then commit(end).
  char* reserve(std::size_t n) {
    if (size_ - used_ < n) flush();
    return buffer_.get() + used_;
  }
  void commit(char* end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }
  std::size_t buffer_size() const { return size_; }

  // Hands the buffered text to the sink; a failing sink only loses text.
  void flush();

 private:
  void put_escaped(std::span<const std::uint8_t> bytes);
  void put_escape(std::uint8_t b);  // "\xHH"

  gifstream::ByteSink& sink_;
  bool escape_controls_;
  std::size_t size_;
  std::size_t used_ = 0;
  std::unique_ptr<char[]> buffer_;  // left uninitialised: only filled bytes are written
};

// "XX " for each byte value; the fourth byte lets one 4-byte copy place an entry.
struct HexTable {
  std::array<std::array<char, 4>, 256> entry;
};
inline constexpr HexTable kHexTable = [] {
  HexTable t{};
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (unsigned b = 0; b < 256; ++b) t.entry[b] = {kDigits[b >> 4], kDigits[b & 15], ' ', ' '};
  return t;
}();

// Direct formatting into TextOut::reserve() room.
// "XX " for each of n bytes at p, and a spare byte after them; returns the end of the last blank.
// One 4-byte store per byte: a run can be extended by the next one.
inline char* put_hex_run(char* p, const std::uint8_t* b, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k, p += 3) std::memcpy(p, kHexTable.entry[b[k]].data(), 4);
  return p;
}
// "RRGGBB" for the 3 bytes at e, then a blank and a spare byte; returns the end of "RRGGBB".
inline char* put_color_entry(char* p, const std::uint8_t* e) {
  std::memcpy(p, kHexTable.entry[e[0]].data(), 2);
  std::memcpy(p + 2, kHexTable.entry[e[1]].data(), 2);
  std::memcpy(p + 4, kHexTable.entry[e[2]].data(), 4);
  return p + 6;
}

}  // namespace textout
