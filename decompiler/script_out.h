// The script's lines: statements with their values and hints, sections of color table entries,
// sub-blocks and raw bytes, and free text the builder passes over.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "textout/text_out.h"

namespace decompiler {

class ScriptOut {
 public:
  explicit ScriptOut(textout::TextOut& out) : out_(out) {}

  // A line before setdocumentheader: control characters shown as \xHH, long text on several
  // lines, each beginning with "# " so that no line can be taken for a statement.
  void free_text(std::string_view text);
  void line(std::string_view text);

  // "keyword = ", then values, text or a hex byte, then perhaps a hint, then end_line().
  void statement(std::string_view keyword);
  void values(std::initializer_list<unsigned> values);
  void text(std::string_view text) { out_.put(text); }
  void hex(std::uint8_t b) { out_.put_hex(b); }
  // Only where the builder reads nothing after the last value.
  void hint(std::string_view hint);
  void end_line() { out_.put('\n'); }

  // setrgbcolortable with its entries, eight to a line, and endset.
  void color_table(std::span<const std::uint8_t> entries);
  // A sub-block as its size and data bytes.
  void sub_block_line(std::span<const std::uint8_t> sub_block);
  void raw_begin(std::string_view hint);
  void raw_line(std::span<const std::uint8_t> bytes);  // at most 255 bytes
  textout::TextOut& text_out() { return out_; }

 private:
  void hex_words(std::span<const std::uint8_t> bytes);
  textout::TextOut& out_;
};

// A name as a shell word: as it stands when it needs no quoting, else in single quotes.
// Control characters are shown as \xHH.
std::string quoted_for_shell(std::string_view name);

// "frame 2: 0.10 s, then restore to background".
std::string graphic_control_hint(unsigned delay, unsigned disposal, std::uint64_t frame);
std::string_view extension_hint(std::uint8_t label);

}  // namespace decompiler
