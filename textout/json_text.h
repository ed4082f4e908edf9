// JSON text for the machine-readable listing: strings that carry any bytes losslessly, and
// decimal numbers of any width.
//
// A string's well-formed UTF-8 is written as it is, except that the C0 controls, DEL and the C1
// controls (U+0080 to U+009F) are written as \u escapes, so that the text is safe on a terminal.
// Every byte that is not part of well-formed UTF-8 is written as the escape \udcXX of the lone
// surrogate U+DC00 + byte (0x80 to 0xFF): the code points a decoder's "surrogateescape" error
// handler maps back to the very bytes. No well-formed UTF-8 stands for a surrogate, so the
// mapping is one to one. Other readers turn such escapes into U+FFFD, so a text value that is
// not well-formed UTF-8 has a twin member after it, its key with "_hex" appended, holding its
// bytes in upper-case hexadecimal: "text":"caf\udce9","text_hex":"636166E9".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "textout/text_out.h"

namespace textout {

// The contents of one JSON string, between its quotes, fed in pieces: a character may be split
// between pieces, as text is between data sub-blocks.
class JsonStringWriter {
 public:
  explicit JsonStringWriter(TextOut& out) : out_(out) {}
  JsonStringWriter(const JsonStringWriter&) = delete;
  JsonStringWriter& operator=(const JsonStringWriter&) = delete;

  void put(std::span<const std::uint8_t> bytes);
  // The text has ended: the bytes of a character it cut short are escaped.
  void finish();
  // False once some byte was not well-formed UTF-8.
  bool well_formed() const { return well_formed_; }

 private:
  void put_special(std::uint8_t b);
  void put_pending_as_bytes();

  TextOut& out_;
  std::array<std::uint8_t, 4> pending_{};  // the character being read
  std::size_t pending_size_ = 0;
  std::size_t length_ = 0;                     // its length, from its first byte
  std::uint8_t next_low_ = 0, next_high_ = 0;  // the range its next byte must be in
  bool well_formed_ = true;
};

// A text value fed in pieces, its quotes included, and its _hex twin when it is not well-formed
// UTF-8. The bytes are held for the twin up to kMaxTwinBytes; the twin of a longer text that
// is not well-formed is null.
class JsonTextWriter {
 public:
  static constexpr std::size_t kMaxTwinBytes = std::size_t{1} << 20;

  explicit JsonTextWriter(TextOut& out) : out_(out), string_(out) { out.put('"'); }
  JsonTextWriter(const JsonTextWriter&) = delete;
  JsonTextWriter& operator=(const JsonTextWriter&) = delete;

  void put(std::span<const std::uint8_t> bytes);
  // The text has ended: its closing quote, then `,"KEY_hex":…` if it is not well-formed.
  void finish(std::string_view key);
  bool well_formed() const { return string_.well_formed(); }

 private:
  TextOut& out_;
  JsonStringWriter string_;
  std::string held_;  // the bytes so far, while they fit the twin
  bool held_whole_ = true;
};

// `,"KEY_hex":"HEX"`: the twin of a text value that is not well-formed UTF-8.
void put_hex_twin(TextOut& out, std::string_view key, std::span<const std::uint8_t> bytes);
// `bytes` as a whole JSON string, quotes included, and its _hex twin when they are not
// well-formed UTF-8: the value of the member `key`.
void put_json_text(TextOut& out, std::string_view key, std::span<const std::uint8_t> bytes);
inline void put_json_text(TextOut& out, std::string_view key, std::string_view s) {
  put_json_text(out, key, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}
// The same, as a std::string: for text written many times, such as a file name.
std::string json_text(std::string_view key, std::string_view s);

// `bytes` as a whole JSON string, quotes included; false when they are not well-formed UTF-8.
bool put_json_string(TextOut& out, std::span<const std::uint8_t> bytes);
inline bool put_json_string(TextOut& out, std::string_view s) {
  return put_json_string(out, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

void put_decimal(TextOut& out, std::uint64_t v);

}  // namespace textout
