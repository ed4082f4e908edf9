#include <array>

#include "builder/scan.h"
#include "builder/statement_table.h"
#include "builder/warnings.h"
#include "builder/writers.h"
#include "gifstream/blocks.h"

namespace builder {

namespace {
using gifstream::with_field;

// A free-text line that names another build than this one, as gif2vornik writes it: that
// build gives the script's GIF back, this one may write other bytes.
void check_build_line(ScriptReader& script, std::string_view line) {
  if (line.empty() || line[0] != '#') return;
  line.remove_prefix(1);
  while (!line.empty() && is_space(line[0])) line.remove_prefix(1);
  if (!line.starts_with(kBuildLineStart)) return;
  line.remove_prefix(kBuildLineStart.size());
  for (const Profile* build : kBuilds) {
    if (line.starts_with(build->build) && line.substr(build->build.size()).starts_with(':') &&
        build->program != script.profile().program)
      warn_other_build(script, *build);
  }
}

// Reads up to the next line that passes the keyword test; false at the end of the script.
// Other statements on the way are passed over, each with a warning.
bool find_statement(ScriptReader& script, const StatementKeyword& awaited) {
  while (script.read_line()) {
    script.cut_line_feed();
    const std::string_view line = script.line();
    if (line.empty()) continue;
    const StatementKeyword* k = statement_keyword(line);
    if (k == &awaited) {
      script.begin_statement(awaited.subject);
      return true;
    }
    if (k) {
      warn_passed_over(script, k->keyword, awaited.keyword);
    } else if (&awaited == &kStatementKeywords[0]) {
      check_build_line(script, line);
    }
  }
  return false;
}

constexpr const StatementKeyword& kHeaderStatement = kStatementKeywords[0];
constexpr const StatementKeyword& kScreenStatement = kStatementKeywords[1];
static_assert(kHeaderStatement.keyword == kDocumentHeaderKeyword);
static_assert(kScreenStatement.keyword == kLogicalScreenKeyword);

Result screen_statement(ScriptReader& script, OutputSink& out) {
  if (!find_statement(script, kScreenStatement)) return kOk;
  const auto value = parse_statement(script.line(), kLogicalScreenKeyword.size());
  if (!value) return kScreenNoSeparator;
  if (value->empty()) return kScreenNoValues;
  std::array<std::int32_t, 8> v{};
  if (scan_decimals(*value, v, script.profile().value_bits) < static_cast<int>(v.size()))
    return kScreenTooFewValues;
  gifstream::LogicalScreenDescriptor lsd;
  lsd.width = static_cast<std::uint16_t>(v[0]);
  lsd.height = static_cast<std::uint16_t>(v[1]);
  std::uint8_t packed = 0;
  packed = with_field(packed, gifstream::kGlobalColorTableSize, static_cast<unsigned>(v[2]));
  packed = with_field(packed, gifstream::kScreenSortFlag, v[3] != 0);
  packed = with_field(packed, gifstream::kColorResolution, static_cast<unsigned>(v[4]));
  packed = with_field(packed, gifstream::kGlobalColorTableFlag, v[5] != 0);
  lsd.packed = packed;
  lsd.background_color_index = static_cast<std::uint8_t>(v[6]);
  lsd.pixel_aspect_ratio = static_cast<std::uint8_t>(v[7]);
  if (!out.write(lsd.encode())) return kScreenWriteFailed;
  script.set_global_colors(v[5] != 0
                               ? static_cast<unsigned>(gifstream::color_table_entries(
                                     gifstream::field(packed, gifstream::kGlobalColorTableSize)))
                               : 0u);
  if (v[5] != 0) return read_color_table_section(script, out, v[2]);
  return kOk;
}
}  // namespace

Result write_document_header(ScriptReader& script, OutputSink& out) {
  Result r = kOk;
  if (find_statement(script, kHeaderStatement)) {
    const auto value = parse_statement(script.line(), kDocumentHeaderKeyword.size());
    if (!value) {
      r = kHeaderNoSeparator;
    } else if (value->empty()) {
      r = kHeaderNoValue;
    } else if (out.write_text(value->substr(0, gifstream::Header::kSize))) {
      return kOk;  // whatever the characters are: nothing checks the signature
    } else {
      r = kHeaderWriteFailed;
    }
  }
  // No header at all, or one that failed as the script's last line.
  if (script.at_end()) return kScriptEndsBeforeHeader;
  return r;
}

Result write_logical_screen(ScriptReader& script, OutputSink& out) {
  const Result r = screen_statement(script, out);
  // The script must go on after this statement, whatever it wrote.
  if (script.at_end()) return kScriptEndsAfterScreen;
  return r;
}

}  // namespace builder
