/*
 * Words each warning and sends it to the console's error stream through one helper, which puts the
 * reader's current line number in front. Where a text also names the statement being compiled, a
 * second helper takes it from the reader's recorded place. Nothing here tests whether a warning is
 * due or returns a result, so callers decide both.
 */
#include "builder/warnings.h"

#include <string>

#include "gifstream/blocks.h"

namespace builder {

namespace {
// "\nWarning on line #n: text\n": the line feed first ends the line of progress messages.
void warn(ScriptReader& script, const std::string& text) {
  std::string line = "\nWarning on line #" + std::to_string(script.line_count()) + ": ";
  line.append(text).append("\n");
  script.console().err(line);
}

// "setimagedescriptor on line #5": the statement being compiled.
std::string statement_at(const ScriptReader& script) {
  // Gives the line where the statement began, which can lie well above the line number that warn()
  // prints.
  return std::string(subject_name(script.place().statement)) + " on line #" +
         std::to_string(script.statement_line());
}
}  // namespace

void warn_passed_over(ScriptReader& script, std::string_view keyword, std::string_view awaited) {
  warn(script,
       std::string(keyword) + " before " + std::string(awaited) + " is passed over, not compiled.");
}

void warn_passed_over_for_table(ScriptReader& script, std::string_view keyword) {
  warn(script, std::string(keyword) +
                   " is passed over, not compiled, while looking for the color table that " +
                   statement_at(script) + " announces.");
}

// The callers warn only after the line has failed as data, and then return that failure.
void warn_statement_in_section(ScriptReader& script, std::string_view keyword,
                               std::string_view section) {
  warn(script, std::string(keyword) + " inside the " + std::string(section) + " of " +
                   statement_at(script) +
                   " is not compiled; is the section's endset line missing?");
}

// Does not compare the counts itself. In GIF a size value n means 2^(n+1) entries, so 2 declares
// 8. The cast would turn a negative value into a huge unsigned one.
void warn_table_entries(ScriptReader& script, std::uint64_t entries, std::int32_t size_value) {
  warn(script,
       "the color table has " + std::to_string(entries) + (entries == 1 ? " entry" : " entries") +
           ", but the size value " + std::to_string(size_value) + " of " + statement_at(script) +
           " declares " +
           std::to_string(gifstream::color_table_entries(static_cast<unsigned>(size_value))) + ".");
}

// build is the one the script names; script.profile() is the one running.
void warn_other_build(ScriptReader& script, const Profile& build) {
  warn(script, "the script says it is for " + std::string(build.program) + ", the " +
                   std::string(build.build) + "; " + std::string(script.profile().program) +
                   " may build other bytes from it.");
}

void warn_table_missing(ScriptReader& script) {
  warn(script,
       "the script ended before the color table that " + statement_at(script) + " announces.");
}

}  // namespace builder
