/*
 * Compares the exact bytes the JSON string, text-value and number writers leave in a memory sink.
 * Inputs are fed whole and also one byte at a time, and both ways must give the same text, which
 * exercises what the writers carry from one put to the next. Each TextOut lives in an inner block,
 * because its destructor flushes the buffered text and the sink is complete only after that.
 */
#include "textout/json_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace textout {
namespace {

std::string as_text(const gifstream::MemorySink& sink) {
  return {sink.bytes().begin(), sink.bytes().end()};
}

// The string's contents fed whole, and fed in pieces split after every byte.
struct Written {
  std::string whole, split;
  bool well_formed;
};
Written write(std::string_view bytes) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
  Written w{};
  gifstream::MemorySink whole, split;
  {
    TextOut out(whole);
    JsonStringWriter s(out);
    s.put({b, bytes.size()});
    s.finish();
    w.well_formed = s.well_formed();
  }
  {
    TextOut out(split);
    JsonStringWriter s(out);
    for (std::size_t i = 0; i < bytes.size(); ++i) s.put({b + i, 1});
    s.finish();
  }
  w.whole = as_text(whole);
  w.split = as_text(split);
  return w;
}

struct Case {
  const char* name;
  std::string_view bytes;
  std::string_view want;
  bool well_formed;
};
// An ill-formed sequence is escaped byte by byte, and the byte that breaks it is read afresh: E2
// 82 78 gives two escapes and then a plain x. The input with a zero byte states its length, since
// a view made from the bare literal would end at that byte.
const Case kCases[] = {
    {"plain", "GIF89a hello", "GIF89a hello", true},
    {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c", true},
    {"short escapes", "\n\r\t\b\f", "\\n\\r\\t\\b\\f", true},
    {"other C0, DEL", std::string_view("\0\x1b\x7f", 3), "\\u0000\\u001b\\u007f", true},
    {"two, three, four bytes", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
     "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true},
    {"C1 controls escaped", "\xc2\x80\xc2\x9f\xc2\xa0", "\\u0080\\u009f\xc2\xa0", true},
    {"lone continuation and bad leads", "\x80\xc0\xc1\xf5\xff",
     "\\udc80\\udcc0\\udcc1\\udcf5\\udcff", false},
    {"overlong", "\xe0\x80\xaf", "\\udce0\\udc80\\udcaf", false},
    {"surrogate", "\xed\xa0\x80", "\\udced\\udca0\\udc80", false},
    {"above U+10FFFF", "\xf4\x90\x80\x80", "\\udcf4\\udc90\\udc80\\udc80", false},
    {"cut before an ASCII byte", "\xe2\x82x", "\\udce2\\udc82x", false},
    {"cut by the end", "a\xf0\x9f\x98", "a\\udcf0\\udc9f\\udc98", false},
    {"Latin-1 text", "caf\xe9!", "caf\\udce9!", false},
};

TEST(JsonString, EscapesWhatIsNotPrintableUtf8AndKeepsTheRest) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Written w = write(c.bytes);
    EXPECT_EQ(c.want, w.whole);
    EXPECT_EQ(c.want, w.split);  // a character split between pieces is one character
    EXPECT_EQ(c.well_formed, w.well_formed);
  }
}

// A text value, whole and streamed a byte at a time: its _hex twin only when it is no UTF-8.
TEST(JsonText, TextThatIsNotUtf8HasItsBytesInAHexTwin) {
  // The twin holds the raw bytes, not the escaped text: the quote in the third case is 22, with no
  // 5C before it. In the last case E2 breaks off the character E9 began and starts another, which
  // only finish() can tell is cut short.
  const struct {
    std::string_view bytes, want;
  } cases[] = {
      {"", R"("")"},
      {"caf\xc3\xa9\n", "\"caf\xc3\xa9\\n\""},
      {"a\"\xff", R"("a\"\udcff","text_hex":"6122FF")"},
      {std::string_view("\0caf\xe9\xe2\x82", 7),
       R"("\u0000caf\udce9\udce2\udc82","text_hex":"00636166E9E282")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.want, json_text("text", c.bytes));
    gifstream::MemorySink sink;
    {
      TextOut out(sink);
      JsonTextWriter w(out);
      // The span covers the loop's own copy of one byte, so the writer must copy whatever it needs
      // after the call.
      for (const char ch : c.bytes) w.put({reinterpret_cast<const std::uint8_t*>(&ch), 1});
      w.finish("text");
    }
    EXPECT_EQ(c.want, as_text(sink));
  }
}

// A streamed text longer than the twin can hold: its twin is null, not cut.
TEST(JsonText, TheTwinOfATextTooLongToHoldIsNull) {
  // Half the limit, 524288 bytes: one piece and the bad byte fit, while two pieces and the bad
  // byte make 1048577, one byte over.
  const std::vector<std::uint8_t> piece(JsonTextWriter::kMaxTwinBytes / 2, 'x');
  const std::uint8_t bad = 0xFF;
  for (const bool fits : {true, false}) {
    gifstream::MemorySink sink;
    {
      TextOut out(sink);
      JsonTextWriter w(out);
      w.put(piece);
      // Without an ill-formed byte there would be no twin to look at.
      w.put({&bad, 1});
      if (!fits) w.put(piece);
      w.finish("text");
    }
    const std::string text = as_text(sink);
    const std::string twin = text.substr(text.find(",\"text_hex\":"));
    if (fits) {
      std::string hex;
      for (std::size_t i = 0; i < piece.size(); ++i) hex += "78";
      EXPECT_EQ(",\"text_hex\":\"" + hex + "FF\"", twin);
    } else {
      EXPECT_EQ(",\"text_hex\":null", twin);
    }
  }
}

TEST(JsonString, WholeStringsAndNumbers) {
  gifstream::MemorySink sink;
  {
    TextOut out(sink);
    // The false result does not stop the output: the string is still written whole, with its
    // escape and closing quote.
    EXPECT_FALSE(put_json_string(out, std::string_view("a\xff")));
    out.put(' ');
    EXPECT_TRUE(put_json_string(out, std::string_view("")));
    out.put(' ');
    put_decimal(out, 0);
    out.put(' ');
    put_decimal(out, UINT64_MAX);
  }
  EXPECT_EQ("\"a\\udcff\" \"\" 0 18446744073709551615", as_text(sink));
}

}  // namespace
}  // namespace textout
