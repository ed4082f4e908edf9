/*
 * Turns a result number into one English sentence for the error report. The number and the place
 * where the run stood select a row of kResults, that row's subject gives the name printed in
 * front, and the pieces are joined with the row's meaning. The place is needed because several
 * rows share a number.
 */
#include "builder/results.h"

#include "builder/statement_table.h"

namespace builder {

std::string_view subject_name(Subject s) {
  switch (s) {
    case Subject::kRun:
      return {};
    case Subject::kColorTableSection:
      return "color table section";
    case Subject::kSubBlockSection:
      return "data sub-block section";
    default:
      break;
  }
  for (const StatementKeyword& k : kStatementKeywords)
    if (k.subject == s) return k.keyword;
  return {};
}

// For 246 at {kImage, kColorTableSection} the table's row returns at once. At {kImage} that row is
// only kept as the fallback, and kImage's own row wins after the loop.
const ResultInfo* find_result(Result r, Place where) {
  const ResultInfo* first = nullptr;
  const ResultInfo* of_statement = nullptr;
  for (const ResultInfo& row : kResults) {
    if (row.code != r) continue;
    if (where.section != Subject::kRun && row.subject == where.section) return &row;
    if (row.subject == where.statement && !of_statement) of_statement = &row;
    if (!first) first = &row;
  }
  return of_statement ? of_statement : first;
}

namespace {
std::string sentence(std::string_view statement, std::string_view section,
                     std::string_view meaning) {
  std::string s;
  s.reserve(statement.size() + section.size() + meaning.size() + 5);
  s.append(statement);
  if (!statement.empty() && !section.empty()) s.append(", ");
  s.append(section);
  if (!s.empty()) s.append(": ");
  const std::size_t first = s.size();
  s.append(meaning).append(".");
  if (first == 0 && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

bool is_section(Subject s) {
  return s == Subject::kColorTableSection || s == Subject::kSubBlockSection;
}
}  // namespace

std::string describe_failure(Result r, Place where) {
  const ResultInfo* row = find_result(r, where);
  if (!row) return "Result " + std::to_string(r) + ".";
  // The row decides, not where.section: 221 has only a kExtension row, whose meaning already names
  // the section.
  if (is_section(row->subject))
    return sentence(subject_name(where.statement), subject_name(row->subject), row->meaning);
  return sentence(subject_name(row->subject), {}, row->meaning);
}

std::string describe_result(const ResultInfo& row) {
  return sentence(subject_name(row.subject), {}, row.meaning);
}

}  // namespace builder
