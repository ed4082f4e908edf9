#include "builder/statement.h"

#include "builder/scan.h"
#include "builder/statement_table.h"

namespace builder {

namespace {
constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
}  // namespace

bool keyword_test(std::string_view line, std::string_view keyword) {
  if (line.size() < keyword.size()) return false;
  for (std::size_t i = 0; i < keyword.size(); ++i)
    if (upper(line[i]) != upper(keyword[i])) return false;
  return true;
}

std::optional<std::string_view> parse_statement(std::string_view line, std::size_t keyword_length) {
  // Clamped because substr throws when the start lies beyond the end of the line.
  Cursor c(line.substr(std::min(keyword_length, line.size())));
  c.skip_space();
  if (c.at_end() || *c.p != '=') return std::nullopt;
  // The whole word goes, so from "=x y" the value is "y".
  c.skip_word();
  c.skip_space();
  return c.rest();
}

const StatementKeyword* statement_keyword(std::string_view line) {
  for (const StatementKeyword& k : kStatementKeywords)
    if (keyword_test(line, k.keyword)) return &k;
  return nullptr;
}

}  // namespace builder
