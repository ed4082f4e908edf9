// Warnings: the GIF is written as the script says, but will not read as the script seems to
// mean. Each is one line on standard error with the line number; none changes the result.
#pragma once

#include <cstdint>
#include <string_view>

#include "builder/script_reader.h"

namespace builder {

// A statement line that a prologue statement's search passes over: it is not compiled.
void warn_passed_over(ScriptReader& script, std::string_view keyword, std::string_view awaited);
// A statement line passed over while the statement being compiled looks for its color table.
void warn_passed_over_for_table(ScriptReader& script, std::string_view keyword);
// A statement line read as a line of the section that the statement being compiled began.
void warn_statement_in_section(ScriptReader& script, std::string_view keyword,
                               std::string_view section);
// A color table section that gives another number of entries than its size value declares.
void warn_table_entries(ScriptReader& script, std::uint64_t entries, std::int32_t size_value);
// A script whose free text says it was written for another build.
void warn_other_build(ScriptReader& script, const Profile& build);
// The script ended before the color table that the statement being compiled announced.
void warn_table_missing(ScriptReader& script);

}  // namespace builder
