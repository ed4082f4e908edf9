// The two statements that give bytes as they stand: any extension, and raw bytes.
#include <array>

#include "builder/scan.h"
#include "builder/statement.h"
#include "builder/warnings.h"
#include "builder/writers.h"
#include "gifstream/blocks.h"

namespace builder {

namespace {
// A word of exactly two hex digits, the only shape these statements take for a byte.
bool hex_byte(std::string_view word, std::uint8_t& byte) {
  if (word.size() != 2) return false;
  const int high = hex_digit(word[0]);
  const int low = hex_digit(word[1]);
  if ((high | low) < 0) return false;
  byte = static_cast<std::uint8_t>(high * 16 + low);
  return true;
}

// The section's codes, told apart from those of the other statements' sections.
Result extension_section_code(Result r) {
  switch (r) {
    case kSubBlockNoSize:
      return kExtensionSubBlockNoSize;
    case kSubBlockTooFewBytes:
      return kExtensionSubBlockTooFewBytes;
    case kSubBlockWriteFailed:
      return kExtensionSubBlockWriteFailed;
    default:
      return r;
  }
}

// Checks every word of the line, then writes its bytes.
Result write_raw_bytes_line(std::string_view line, OutputSink& out) {
  Cursor c(line);
  std::string_view word;
  std::uint8_t byte = 0;
  while (scan_word(c, word))
    if (!hex_byte(word, byte)) return kRawBytesBadWord;
  // A script line of 1022 characters holds at most 341 bytes: one write per line.
  std::array<std::uint8_t, ScriptReader::kMaxPiece / 3 + 1> bytes;
  std::size_t n = 0;
  c = Cursor(line);
  while (scan_word(c, word)) {
    hex_byte(word, bytes[n++]);
    if (n == bytes.size()) {
      if (!out.write({bytes.data(), n})) return kRawBytesWriteFailed;
      n = 0;
    }
  }
  if (n != 0 && !out.write({bytes.data(), n})) return kRawBytesWriteFailed;
  return kOk;
}
}  // namespace

Result write_extension(std::string_view line, ScriptReader& script, OutputSink& out) {
  const auto value = parse_statement(line, kExtensionKeyword.size());
  if (!value) return kExtensionNoSeparator;
  if (value->empty()) return kExtensionNoLabel;
  Cursor c(*value);
  std::string_view word;
  scan_word(c, word);  // the value part is not empty and begins with a word
  std::uint8_t label = 0;
  if (!hex_byte(word, label)) return kExtensionBadLabel;
  const std::array<std::uint8_t, 2> head{gifstream::kExtensionIntroducer, label};
  if (!out.write(head)) return kExtensionWriteFailed;
  return extension_section_code(read_sub_block_section(script, out));
}

Result write_raw_bytes(ScriptReader& script, OutputSink& out) {
  while (script.read_line()) {
    script.cut_line_feed();
    const std::string_view line = script.line();
    if (line.empty()) continue;
    if (keyword_test(line, kEndSetKeyword)) return kOk;
    if (const Result r = write_raw_bytes_line(line, out); r != kOk) {
      if (const StatementKeyword* k = statement_keyword(line); k && r == kRawBytesBadWord)
        warn_statement_in_section(script, k->keyword, "byte lines");
      return r;
    }
  }
  return kOk;  // the script ended inside the section: what was read is written
}

}  // namespace builder
