#include "builder/statement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/statement_table.h"
#include "builder/test_support.h"

namespace builder {
namespace {

TEST(KeywordTest, FirstColumnAnyCase) {
  EXPECT_TRUE(keyword_test("SetDocumentHeader = GIF89a", kDocumentHeaderKeyword));
  EXPECT_TRUE(keyword_test("SETEOI now", kEndOfImageKeyword));
  // A keyword need only be a prefix of the line. parse_statement turns this one away later,
  // because "ary" stands where the separator is expected.
  EXPECT_TRUE(keyword_test("setcommentary = x", kCommentKeyword));
  EXPECT_TRUE(keyword_test("ENDSETTING", kEndSetKeyword));
  EXPECT_FALSE(keyword_test(" setcomment = x", kCommentKeyword));
  EXPECT_FALSE(keyword_test("\tseteoi", kEndOfImageKeyword));
  EXPECT_FALSE(keyword_test("seteo", kEndOfImageKeyword));
  EXPECT_FALSE(keyword_test("set_eoi", kEndOfImageKeyword));
}

TEST(KeywordTest, NoKeywordBeginsAnother) {
  // Otherwise a line could pass two keyword tests, and the table's order would decide.
  std::vector<std::string_view> keywords{kEndSetKeyword};
  for (const StatementKeyword& k : kStatementKeywords) keywords.push_back(k.keyword);
  for (const std::string_view a : keywords) {
    for (const std::string_view b : keywords) {
      if (a != b) {
        EXPECT_FALSE(keyword_test(a, b)) << a << " passes the test for " << b;
      }
    }
  }
}

// The statement loop compiles each keyword, in either case, through its row of the table: the
// same result and bytes as the row's routine, and the row's subject for the error report.
TEST(StatementTable, DrivesTheStatementLoop) {
  const std::string_view kRest = "00 01\n02 03\nendset\n";
  for (const StatementKeyword& k : kStatementKeywords) {
    for (const std::string_view values : {"", " = 0 0 2 2 0 0 0 0 2"}) {
      std::string line(k.keyword);
      line[3] = static_cast<char>(line[3] - 'a' + 'A');
      line += values;
      SCOPED_TRACE(line);
      testing::Fixture looped(kRest), direct(kRest);
      EXPECT_EQ(k.compile(line, direct.reader, direct.out),
                compile_statement(line, looped.reader, looped.out));
      EXPECT_EQ(direct.gif.hex(), looped.gif.hex());
      EXPECT_EQ(k.subject, looped.reader.place().statement);
    }
  }
  testing::Fixture f("");
  EXPECT_EQ(kUnknownStatement, compile_statement("setpixels = 1", f.reader, f.out));
  EXPECT_EQ(Subject::kRun, f.reader.place().statement);
}

TEST(StatementParse, SeparatorWordThenValuePart) {
  struct Case {
    const char* line;
    bool separated;
    // Compared only when separated is true; the "" in the other rows is a filler.
    const char* value;
  };
  const Case kCases[] = {
      {"setcomment = Hello world", true, "Hello world"},
      {"setcomment= x", true, "x"},
      {"setcomment =x y", true, "y"},  // the x belongs to the separator word
      {"setcomment =x", true, ""},
      {"setcomment =", true, ""},
      {"setcomment = trailing  ", true, "trailing  "},
      {"setcommentary = x", false, ""},
      {"setcomment Hello", false, ""},
      {"setcomment", false, ""},
      {"setcomment\t=\tx", true, "x"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const auto value = parse_statement(c.line, kCommentKeyword.size());
    ASSERT_EQ(c.separated, value.has_value());
    if (value) {
      EXPECT_EQ(c.value, *value);
    }
  }
}

}  // namespace
}  // namespace builder
