// Prints every program's table of result codes, one tab-separated row a code and name:
// program, code, name, meaning. The tests that check the manual pages, the README and the real
// files read the tables from here, so that they are written down once.
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "builder/results.h"
#include "decompiler/results.h"
#include "inspector/results.h"

namespace {

template <typename Row>
std::string meaning_of(const Row& row) {
  return std::string(row.meaning);
}
// The builder's words name their statement, as its error report gives them.
std::string meaning_of(const builder::ResultInfo& row) { return builder::describe_result(row); }

template <typename Row>
void print(std::string_view program, std::span<const Row> rows) {
  for (const Row& row : rows) {
    const std::string meaning = meaning_of(row);
    std::printf("%.*s\t%d\t%.*s\t%s\n", static_cast<int>(program.size()), program.data(),
                static_cast<int>(row.code), static_cast<int>(row.name.size()), row.name.data(),
                meaning.c_str());
  }
}

}  // namespace

int main() {
  print<builder::ResultInfo>("vornik", builder::kResults);
  print<inspector::ResultInfo>("quessa", inspector::kResults);
  print<decompiler::ResultInfo>("gif2vornik", decompiler::kResults);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
