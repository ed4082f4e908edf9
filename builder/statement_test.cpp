/*
 * Pins down the two steps that take a statement line apart: the keyword test at the first column
 * and the split into separator word and value. Another test guards the keyword set itself, on
 * which the lookup in statement_keyword rests, since it takes the first match.
 */
#include "builder/statement.h"

#include <gtest/gtest.h>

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
  const std::string_view kKeywords[] = {
      kDocumentHeaderKeyword, kLogicalScreenKeyword, kColorTableKeyword, kImageDescriptorKeyword,
      kGraphicControlKeyword, kCommentKeyword,       kPlainTextKeyword,  kApplicationKeyword,
      kNetscapeLoopKeyword,   kEndOfImageKeyword,    kExtensionKeyword,  kRawBytesKeyword,
      kEndSetKeyword};
  for (const std::string_view a : kKeywords) {
    for (const std::string_view b : kKeywords) {
      // Both orders of a pair are tried, as only the shorter keyword can begin the longer.
      if (a != b) {
        EXPECT_FALSE(keyword_test(a, b)) << a << " passes the test for " << b;
      }
    }
  }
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
