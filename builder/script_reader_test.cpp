#include "builder/script_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "builder/language.h"
#include "builder/test_support.h"

namespace builder {
namespace {

using testing::Fixture;

// Every script line as read, line feeds kept, then the indicator and the count.
struct Reading {
  std::vector<std::string> lines;
  bool at_end;
  std::uint32_t count;
};

Reading read_all(std::string_view script, const Profile& profile, std::size_t chunk = 0) {
  Fixture f(script, profile, chunk);
  Reading r;
  while (f.reader.read_line()) r.lines.emplace_back(f.reader.line());
  r.at_end = f.reader.at_end();
  r.count = f.reader.line_count();
  return r;
}

TEST(ScriptReader, TextModeLinesForEachBuild) {
  struct Case {
    const char* name;
    const Profile& profile;
    std::string script;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      {"LF and CR LF", kBuild32, "a\nb\r\nc", {"a\n", "b\n", "c"}},
      {"lone CR dropped", kBuild32, "a\rb\r\r\n", {"ab\n"}},
      {"lone CR kept", kBuild16, "a\rb\r\r\n", {"a\rb\r\n"}},
      {"CR at the end kept", kBuild16, "a\r", {"a\r"}},
      {"Ctrl-Z ends the script",
       kBuild32,
       "a\nb\x1a"
       "c\nd\n",
       {"a\n", "b"}},
      {"NUL ends the text", kBuild32, std::string("ab\0cd\nef\n", 9), {"ab", "ef\n"}},
      {"empty lines are lines", kBuild32, "\n\n", {"\n", "\n"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (std::size_t chunk : {0u, 1u, 3u}) {  // and across every refill boundary
      EXPECT_EQ(c.want, read_all(c.script, c.profile, chunk).lines);
    }
  }
}

// What a line can carry is defined once; the reader keeps to it for every byte, in the middle
// of a line and as its last byte before the line feed.
TEST(ScriptReader, CarriesTheBytesTheLanguageSaysALineCarries) {
  struct Case {
    char c;
    LineByte build32, build16;
  };
  const Case kCases[] = {
      {'a', LineByte::kKept, LineByte::kKept},
      {'\t', LineByte::kKept, LineByte::kKept},
      {'\x7F', LineByte::kKept, LineByte::kKept},
      {'\xFF', LineByte::kKept, LineByte::kKept},
      {'\n', LineByte::kEndsLine, LineByte::kEndsLine},
      {kCtrlZ, LineByte::kEndsScript, LineByte::kEndsScript},
      {'\0', LineByte::kEndsText, LineByte::kEndsText},
      {'\r', LineByte::kDropped, LineByte::kKeptAlone},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.c));
    EXPECT_EQ(c.build32, line_byte(c.c, kBuild32.keeps_lone_cr));
    EXPECT_EQ(c.build16, line_byte(c.c, kBuild16.keeps_lone_cr));
  }
  for (const Profile* profile : {&kBuild32, &kBuild16}) {
    for (int b = 0; b < 256; ++b) {
      SCOPED_TRACE(b);
      const char c = static_cast<char>(b);
      for (const std::string& text : {std::string("a") + c + "b", std::string("a") + c}) {
        const std::vector<std::string> lines = read_all(text + "\nz\n", *profile).lines;
        const bool read_back = !lines.empty() && lines[0] == text + "\n";
        EXPECT_EQ(line_carries(text, profile->keeps_lone_cr), read_back) << text.size();
      }
    }
  }
}

// Text-mode reading done the plain way: translate the whole script up to its Ctrl-Z, then
// cut pieces of at most 1022 characters that end after a line feed, each up to its first NUL.
std::vector<std::string> reference_lines(const std::string& script, const Profile& profile) {
  std::string text;
  for (std::size_t i = 0; i < script.size() && script[i] != '\x1a'; ++i) {
    if (script[i] != '\r') {
      text += script[i];
    } else if (profile.keeps_lone_cr && (i + 1 == script.size() || script[i + 1] != '\n')) {
      text += '\r';
    }
  }
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t n = std::min<std::size_t>(ScriptReader::kMaxPiece, text.size() - at);
    if (const std::size_t lf = text.find('\n', at); lf < at + n) n = lf + 1 - at;
    const std::string piece = text.substr(at, n);
    lines.push_back(piece.substr(0, piece.find('\0')));
    at += n;
  }
  return lines;
}

// Scripts dense in the characters text reading treats specially, long enough to cross the
// reader's own buffer, read in pieces of every size.
TEST(ScriptReader, AgreesWithPlainTextModeReading) {
  std::mt19937 rng(3);
  for (int n = 0; n < 400; ++n) {
    const std::size_t length = n % 20 == 0 ? 70000 + rng() % 1000 : 1 + rng() % 3000;
    static const char kRare[] = {'\n', '\r', '\0', ' '};
    const unsigned rare_one_in = 2u << (rng() % 9);
    std::string script(length, 'a');
    for (char& c : script) {
      if (rng() % rare_one_in == 0) c = kRare[rng() % 4];
    }
    if (rng() % 4 == 0) script[rng() % length] = '\x1a';
    for (const Profile* profile : {&kBuild32, &kBuild16}) {
      const std::size_t chunk = std::size_t{1} << (rng() % 18);
      SCOPED_TRACE(::testing::Message() << "script " << n << ", chunk " << chunk << ", "
                                        << profile->value_bits << "-bit");
      ASSERT_EQ(reference_lines(script, *profile), read_all(script, *profile, chunk).lines);
    }
  }
}

TEST(ScriptReader, LongLinesArriveIn1022CharacterPieces) {
  const std::string exact(1022, 'x');
  const Reading r = read_all(exact + "\nnext\n", kBuild32);
  ASSERT_EQ(3u, r.lines.size());
  EXPECT_EQ(exact, r.lines[0]);
  EXPECT_EQ("\n", r.lines[1]);  // the piece that holds only the line feed
  EXPECT_EQ(3u, r.count);

  const Reading longer = read_all(std::string(2500, 'y') + "\n", kBuild16);
  ASSERT_EQ(3u, longer.lines.size());
  EXPECT_EQ(1022u, longer.lines[1].size());
  EXPECT_EQ(std::string(456, 'y') + "\n", longer.lines[2]);

  // Dropped CRs do not count toward the piece.
  const Reading crs = read_all(std::string(1021, 'z') + "\r\r\n", kBuild32);
  ASSERT_EQ(1u, crs.lines.size());
  EXPECT_EQ(1022u, crs.lines[0].size());
}

TEST(ScriptReader, EndOfScriptIndicatorAsTheReadsMeetIt) {
  Fixture without_lf("a\nb");
  ASSERT_TRUE(without_lf.reader.read_line());
  EXPECT_FALSE(without_lf.reader.at_end());
  ASSERT_TRUE(without_lf.reader.read_line());
  EXPECT_TRUE(without_lf.reader.at_end());  // set while the last line was collected

  Fixture with_lf("a\n");
  ASSERT_TRUE(with_lf.reader.read_line());
  EXPECT_FALSE(with_lf.reader.at_end());
  EXPECT_FALSE(with_lf.reader.read_line());
  EXPECT_TRUE(with_lf.reader.at_end());
  EXPECT_EQ(1u, with_lf.reader.line_count());
  EXPECT_FALSE(with_lf.reader.failed());
}

TEST(ScriptReader, ProgressMessageForEveryLine) {
  Fixture f("a\n\nb\n");
  while (f.reader.read_line()) {
  }
  EXPECT_EQ("\rProcessing line #1...\rProcessing line #2...\rProcessing line #3...",
            f.stdout_text());
  EXPECT_EQ("", f.stderr_text());
}

TEST(ScriptReader, CutLineFeedAndNumbersInFull) {
  Fixture f("abc\n");
  ASSERT_TRUE(f.reader.read_line());
  f.reader.cut_line_feed();
  EXPECT_EQ("abc", f.reader.line());
  char message[32];
  EXPECT_EQ("\rProcessing line #4294967295...",
            std::string(message, format_progress(message, 4294967295u)));
}

TEST(Console, StandardOutputIsFlushedBeforeStandardError) {
  Fixture f("");
  f.console.out("one");
  f.console.err("two");
  f.console.out("three");
  EXPECT_EQ("onetwothree", f.both());
}

}  // namespace
}  // namespace builder
