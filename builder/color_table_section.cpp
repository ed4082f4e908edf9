#include <array>

#include "builder/scan.h"
#include "builder/statement.h"
#include "builder/warnings.h"
#include "builder/writers.h"
#include "gifstream/blocks.h"

namespace builder {

namespace {
// Reads one entry from the word at c; false when the word does not begin with a hex digit.
// Components the line does not supply are 0.
bool scan_entry(Cursor c, gifstream::ColorTableEntry& entry) {
  std::array<std::int32_t, 3> v{};
  if (!scan_hex2(c, v[0])) return false;
  if (scan_hex2(c, v[1])) scan_hex2(c, v[2]);
  entry = {static_cast<std::uint8_t>(v[0]), static_cast<std::uint8_t>(v[1]),
           static_cast<std::uint8_t>(v[2])};
  return true;
}
}  // namespace

Result read_color_table_section(ScriptReader& script, OutputSink& out, std::int32_t size_value) {
  script.begin_section(Subject::kColorTableSection);
  const auto search_progress = script.profile().reports_color_table_search
                                   ? ScriptReader::Progress::kOut
                                   : ScriptReader::Progress::kNone;
  for (;;) {
    if (!script.read_line(search_progress)) {
      if (!script.failed()) warn_table_missing(script);
      return kOk;
    }
    script.cut_line_feed();
    const std::string_view line = script.line();
    if (line.empty()) continue;
    if (keyword_test(line, kColorTableKeyword)) break;
    if (const StatementKeyword* k = statement_keyword(line))
      warn_passed_over_for_table(script, k->keyword);
  }
  const auto value = parse_statement(script.line(), kColorTableKeyword.size());
  if (!value) return kColorTableNoSeparator;
  if (value->empty()) return kColorTableNoValue;
  // The entry count on the statement line has no effect: every word of the section counts.

  Result result = kOk;
  std::uint64_t entries = 0;
  while (script.read_line()) {
    const std::string_view line = script.line();  // its line feed is white space here
    if (keyword_test(line, kEndSetKeyword)) break;
    Cursor c(line);
    for (;;) {
      c.skip_space();
      if (c.at_end()) break;
      gifstream::ColorTableEntry entry;
      if (!scan_entry(c, entry)) {  // the rest of the line is dropped
        if (const StatementKeyword* k = statement_keyword(line))
          warn_statement_in_section(script, k->keyword, subject_name(Subject::kColorTableSection));
        break;
      }
      c.skip_word();  // a short word's borrowed digits are read again as the next word
      if (!out.write(entry.encode())) {
        result = kColorEntryWriteFailed;  // the section is still read to its end
        break;
      }
      ++entries;
    }
  }
  if (result == kOk && !script.failed() &&
      entries != gifstream::color_table_entries(static_cast<unsigned>(size_value)))
    warn_table_entries(script, entries, size_value);
  return result;
}

}  // namespace builder
