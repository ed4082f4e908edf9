#include "textout/text_out.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

namespace textout {
namespace {

std::string as_text(const gifstream::MemorySink& sink) {
  return {sink.bytes().begin(), sink.bytes().end()};
}

TEST(TextOut, NumbersAtTheEndsOfTheirRanges) {
  gifstream::MemorySink sink;
  {
    TextOut out(sink);
    out.put_unsigned(0);
    out.put(' ');
    out.put_unsigned(UINT_MAX);
    out.put(' ');
    out.put_signed(INT_MIN);
    out.put(' ');
    out.put_signed16(0x8000);
    out.put(' ');
    out.put_hex(0x0A);
    out.put_hex(0xFF);
  }
  EXPECT_EQ("0 4294967295 -2147483648 -32768 0AFF", as_text(sink));
}

TEST(TextOut, PaddedTextEndsAtAZeroByteAndEscapesOnlyForATerminal) {
  const std::uint8_t id[] = {'A', 0x1B, 'B', 0, 'C'};
  const std::uint8_t text[] = {'x', '\t', 0x07, '\n', 0x7F, 0x80, 0};
  constexpr char kRaw[] =
      "  A\x1B"
      "B|x\t\x07\n\x7F\x80";  // its closing NUL is the text's last byte
  const std::string raw(kRaw, sizeof kRaw);
  const std::string escaped = "  A\\x1BB|x\t\\x07\n\\x7F\\x80\\x00";
  for (const bool terminal : {false, true}) {
    gifstream::MemorySink sink;
    {
      TextOut out(sink, terminal);
      out.put_padded_text(id, 5);
      out.put('|');
      out.put_text(text);
    }
    EXPECT_EQ(terminal ? escaped : raw, as_text(sink));
  }
  EXPECT_EQ("a\\x0Db\tc\\x00", visible_on_terminal(std::string_view("a\rb\tc\0", 6)));
}

// C1 controls steer a terminal as single bytes and in their UTF-8 form; other UTF-8 text, whose
// continuation bytes may lie in 80..9F, and other 8-bit text show as they are.
TEST(TextOut, EscapesC1ControlsButNotTheTextAroundThem) {
  struct Case {
    std::string_view text, shown;
  };
  const Case kCases[] = {
      {"\x9B"
       "31m",
       "\\x9B31m"},  // CSI as one byte
      {"\xC2\x9B"
       "31m",
       "\\xC2\\x9B31m"},                             // CSI in UTF-8
      {"\xC2\x85|\xC2\xA0", "\\xC2\\x85|\xC2\xA0"},  // NEL escaped, no-break space kept
      {"\xC4\x81 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC4\x81 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xE0\x82\x9B", "\xE0\\x82\\x9B"},  // an overlong form is no sequence
      {"caf\xE9 \xFF", "caf\xE9 \xFF"},    // Latin-1 letters
      {"end\xC2", "end\xC2"},              // a lone lead byte steers nothing
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(c.shown, visible_on_terminal(c.text));
    gifstream::MemorySink sink;
    {
      TextOut out(sink, true);
      out.put_text(c.text);
    }
    EXPECT_EQ(c.shown, as_text(sink));
    // And through a stream cut at every byte: a sequence split between writes is judged whole.
    gifstream::MemorySink split;
    {
      EscapingSink escaping(split);
      for (char ch : c.text) escaping.write({reinterpret_cast<const std::uint8_t*>(&ch), 1});
    }
    EXPECT_EQ(c.shown, as_text(split));
    // Text kept within its line escapes them on any stream.
    gifstream::MemorySink line;
    {
      TextOut out(line, false);
      out.put_line_text(c.text);
    }
    EXPECT_EQ(c.shown, as_text(line));
  }
}

// Text kept within its line: tabs and line feeds too, on a stream that is no terminal, where
// put_text() leaves every byte as it is.
TEST(TextOut, LineTextCannotBreakItsLine) {
  constexpr std::string_view kText = "a\tb\nc:1: error: x\r\x1B[0m";
  gifstream::MemorySink line, plain;
  {
    TextOut out(line, false);
    out.put_line_text(kText);
    TextOut as_is(plain, false);
    as_is.put_text(kText);
  }
  EXPECT_EQ("a\\x09b\\x0Ac:1: error: x\\x0D\\x1B[0m", as_text(line));
  EXPECT_EQ(as_text(line), visible_in_line(kText));
  EXPECT_EQ(kText, as_text(plain));
}

// Text longer than the buffer, and direct formatting on the buffer's last bytes, arrive whole
// and in order, whatever the buffer's size (one below the reserve limit gets that limit).
TEST(TextOut, TextAcrossTheBufferEdgeArrivesWhole) {
  const std::uint8_t bytes[] = {0x00, 0xAB, 0xFF};
  for (const std::size_t asked : {TextOut::kBufferSize, std::size_t{1} << 18, std::size_t{10}}) {
    SCOPED_TRACE(asked);
    gifstream::MemorySink sink;
    std::size_t size = 0;
    std::string filler;
    {
      auto out = std::make_unique<TextOut>(sink, false, asked);  // on the heap: sanitizers see it
      size = out->buffer_size();
      ASSERT_EQ(std::max(asked, TextOut::kMaxReserve), size);
      filler.assign(size - 5, 'x');
      out->put(filler);
      char* p = out->reserve(3 * 3 + 1);  // does not fit in the 5 bytes left
      out->commit(put_hex_run(p, bytes, 3));
      p = out->reserve(8);
      out->commit(put_color_entry(p, bytes));
      out->put(std::string(size + 7, 'y'));
    }
    const std::string text = as_text(sink);
    ASSERT_EQ(filler.size() + 9 + 6 + size + 7, text.size());
    EXPECT_EQ(filler, text.substr(0, filler.size()));
    EXPECT_EQ("00 AB FF 00ABFFyy", text.substr(filler.size(), 17));
    EXPECT_EQ(std::string(size + 7, 'y'), text.substr(filler.size() + 15));
    EXPECT_EQ(3, sink.writes());  // a full buffer at a time: the size asked for is the one used
  }
}

}  // namespace
}  // namespace textout
