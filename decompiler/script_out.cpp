/*
 * Formats the pieces of a script: comment lines, statements with their values, color tables and
 * hex lines, appended to out_ in call order. statement(), values(), hint() and hex_words() leave
 * the line open, so they can be combined and the caller must end the line; the other member
 * functions end theirs. The free functions at the end build or choose text without writing it.
 */
#include "decompiler/script_out.h"

#include "gifstream/blocks.h"

namespace decompiler {

namespace {
constexpr std::size_t kFreeTextWidth = 200;  // far below the builder's line piece

// Takes an unsigned char on purpose: as a signed char, bytes from 0x80 up would be negative and
// count as controls. They pass unchanged, which keeps UTF-8 names readable.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

void append_visible(std::string& s, unsigned char c) {
  if (is_control(c)) {
    textout::append_escaped(s, c);
  } else {
    s += static_cast<char>(c);
  }
}
}  // namespace

void ScriptOut::free_text(std::string_view text) {
  std::string visible;
  // Escaping comes before the split, so a line feed in the text cannot end the comment line, and
  // the width counts the characters really written.
  for (const char c : text) append_visible(visible, static_cast<unsigned char>(c));
  std::string_view rest = visible;
  // The body runs at least once, so an empty text still gives a comment line. 450 visible
  // characters give pieces of 200, 200 and 50.
  do {
    const std::string_view piece = rest.substr(0, kFreeTextWidth);
    rest.remove_prefix(piece.size());
    out_.put("# ");
    out_.put(piece);
    out_.put('\n');
  } while (!rest.empty());
}

void ScriptOut::line(std::string_view text) {
  out_.put(text);
  out_.put('\n');
}

void ScriptOut::statement(std::string_view keyword) {
  out_.put(keyword);
  out_.put(" = ");
}

void ScriptOut::values(std::initializer_list<unsigned> values) {
  bool first = true;
  for (const unsigned v : values) {
    if (!first) out_.put(' ');
    first = false;
    out_.put_unsigned(v);
  }
}

void ScriptOut::hint(std::string_view hint) {
  out_.put("   # ");
  out_.put(hint);
}

void ScriptOut::hex_words(std::span<const std::uint8_t> bytes) {
  // Without bytes there is no last blank, and the step back below would point before the reserved
  // memory.
  if (bytes.empty()) return;
  char* p = out_.reserve(bytes.size() * 3 + 1);
  out_.commit(textout::put_hex_run(p, bytes.data(), bytes.size()) - 1);  // not the last blank
}

void ScriptOut::color_table(std::span<const std::uint8_t> entries) {
  const std::size_t count = entries.size() / gifstream::kColorEntrySize;
  statement("setrgbcolortable");
  out_.put_unsigned(static_cast<unsigned>(count));
  out_.put('\n');
  for (std::size_t i = 0; i < count; ++i) {
    char* p = textout::put_color_entry(out_.reserve(8), &entries[3 * i]);
    *p++ = (i % 8 == 7 || i + 1 == count) ? '\n' : ' ';
    out_.commit(p);
  }
  line("endset");
}

void ScriptOut::sub_block_line(std::span<const std::uint8_t> sub_block) {
  hex_words(sub_block);
  out_.put('\n');
}

void ScriptOut::raw_begin(std::string_view hint) {
  out_.put("setrawbytes");
  // The parameter hides the member function of the same name, hence this->.
  if (!hint.empty()) this->hint(hint);
  out_.put('\n');
}

void ScriptOut::raw_line(std::span<const std::uint8_t> bytes) {
  hex_words(bytes);
  out_.put('\n');
}

std::string quoted_for_shell(std::string_view name) {
  // An empty name counts as not plain, because without quotes it would vanish from the command
  // line.
  const bool plain = !name.empty() && name.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789._/+,:@%=-") == std::string_view::npos;
  std::string s;
  if (!plain) s += '\'';
  for (const char c : name) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quotes are closed, an escaped quote is
      // added and they are opened again: it's becomes 'it'\''s'.
      s += "'\\''";
    } else {
      append_visible(s, static_cast<unsigned char>(c));
    }
  }
  if (!plain) s += '\'';
  return s;
}

std::string graphic_control_hint(unsigned delay, unsigned disposal, std::uint64_t frame) {
  static constexpr std::string_view kDisposal[] = {"no disposal given", "then leave it in place",
                                                   "then restore to background",
                                                   "then restore to previous"};
  // The delay is in hundredths of a second and is split by digits to avoid floating point: 125
  // gives "1.25 s", and 7 gives "0.07 s" with its leading zero kept.
  std::string s = "frame " + std::to_string(frame) + ": " + std::to_string(delay / 100) + ".";
  s += static_cast<char>('0' + delay % 100 / 10);
  s += static_cast<char>('0' + delay % 10);
  s += " s, ";
  // Guards the table, which has four entries; higher values are shown as numbers.
  if (disposal < 4) {
    s += kDisposal[disposal];
  } else {
    s += "disposal " + std::to_string(disposal) + " (undefined)";
  }
  return s;
}

std::string_view extension_hint(std::uint8_t label) {
  switch (label) {
    case gifstream::kGraphicControlLabel:
      return "graphic control";
    case gifstream::kCommentLabel:
      return "comment";
    case gifstream::kPlainTextLabel:
      return "plain text";
    case gifstream::kApplicationExtensionLabel:
      return "application";
    default:
      return "unknown label";
  }
}

}  // namespace decompiler
