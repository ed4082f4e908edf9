/*
 * Turns one script statement line into a GIF application extension: the value part is parsed and
 * checked before anything is written, so a malformed line adds no bytes to the output. Each
 * failure returns its own statement's result code, and the extension head always goes out before
 * its sub-blocks.
 */
#include <array>

#include "builder/scan.h"
#include "builder/statement.h"
#include "builder/writers.h"
#include "gifstream/blocks.h"

namespace builder {

Result write_application(std::string_view line, ScriptReader& script, OutputSink& out) {
  const auto value = parse_statement(line, kApplicationKeyword.size());
  if (!value) return kApplicationNoSeparator;
  if (value->empty()) return kApplicationNoValues;
  std::array<std::string_view, 2> words;
  if (scan_words(*value, words) < static_cast<int>(words.size())) return kApplicationTooFewWords;
  // Built before the section is read: the words live in the line buffer.
  const auto head = gifstream::ApplicationExtensionHead::from_text(words[0], words[1]);
  if (!out.write(head.encode())) return kApplicationWriteFailed;
  return read_sub_block_section(script, out);
}

Result write_netscape_loop(std::string_view line, OutputSink& out, const Profile& profile) {
  const auto value = parse_statement(line, kNetscapeLoopKeyword.size());
  if (!value) return kLoopNoSeparator;
  if (value->empty()) return kLoopNoValue;
  Cursor c(*value);
  std::int32_t count = 0;
  if (!scan_decimal(c, profile.value_bits, count)) return kLoopNotANumber;
  const auto head = gifstream::ApplicationExtensionHead::from_text(
      gifstream::kNetscapeIdentifier, gifstream::kNetscapeAuthenticationCode);
  gifstream::LoopSubBlock loop;
  // The cast keeps the count modulo 65536, so 65537 would be stored as 1.
  loop.loop_count = static_cast<std::uint16_t>(count);
  if (!out.write(head.encode())) return kLoopWriteFailed;
  if (!out.write(loop.encode())) return kLoopWriteFailed;
  // No section is read from the script for this statement, so the terminator that ends the
  // extension's sub-blocks is written here.
  if (!out.write_byte(gifstream::kBlockTerminator)) return kLoopWriteFailed;
  return kOk;
}

}  // namespace builder
