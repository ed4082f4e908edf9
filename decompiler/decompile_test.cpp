#include "decompiler/decompile.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "builder/driver.h"
#include "inspector/test_gif.h"

namespace decompiler {
namespace {

using inspector::test::Bytes;
using inspector::test::Gif;

struct Notes final : NoteSink {
  void note(std::uint64_t offset, std::string_view what) override {
    all += std::to_string(offset) + ": " + std::string(what) + "\n";
  }
  std::string all;
};

struct Script {
  std::string text;
  std::string notes;
};

Script decompile_bytes(const Bytes& gif, Target target) {
  gifstream::MemorySource source(gif);
  gifstream::MemorySink sink;
  Notes notes;
  {
    inspector::TextOut out(sink);
    decompile(source, &out, notes, target);
  }
  return {inspector::test::as_text(sink.bytes()), notes.all};
}

// What the builder of the target makes of the script, or "result N" when it fails.
Bytes compile(const std::string& script, Target target) {
  gifstream::MemorySink gif, out, err;
  const auto& profile = target == Target::kBuild16 ? builder::kBuild16 : builder::kBuild32;
  const auto r = builder::compile_in_memory(
      {reinterpret_cast<const std::uint8_t*>(script.data()), script.size()}, profile, 0, gif, out,
      err);
  if (r != 0) {
    const std::string failed = "result " + std::to_string(r);
    return {failed.begin(), failed.end()};
  }
  return gif.bytes();
}

Gif signature_comment() { return std::move(Gif().comment({kBuilderSignature})); }

TEST(Decompile, WritesTheBuildersStatements) {
  const Bytes gif = Gif()
                        .header()
                        .screen(2, 2, 0x80)
                        .color_table(2)
                        .graphic_control(0x09, 10, 5)
                        .image(0, 0, 2, 2, 0)
                        .raw({2})
                        .sub_block(3)
                        .terminator()
                        .comment({"hello"})
                        .netscape_loop(5)
                        .trailer()
                        .bytes();
  const Script s = decompile_bytes(gif, Target::kBuild16);
  EXPECT_EQ(
      "setdocumentheader = GIF89a\n"
      "setlogicalscreendescriptor = 2 2 0 0 0 1 0 0\n"
      "setrgbcolortable = 2\n"
      "00FF00 01FE10\n"
      "endset\n"
      "setgraphiccontrolblock = 1 0 2 10 5\n"
      "setimagedescriptor = 0 0 2 2 0 0 0 0 2\n"
      "03 00 01 02\n"
      "endset\n"
      "setcomment = hello\n"
      "setnetscapeloop = 5\n"
      "seteoi\n",
      s.text);
  EXPECT_EQ("", s.notes);
  EXPECT_EQ(gif, compile(s.text, Target::kBuild16));
}

TEST(Decompile, TheBuildersOwnCommentIsLeftToSeteoi) {
  const Bytes gif =
      inspector::test::plain_start().raw(signature_comment().bytes()).trailer().bytes();
  const Script s32 = decompile_bytes(gif, Target::kBuild32);
  EXPECT_EQ("", s32.notes);
  EXPECT_EQ(std::string::npos, s32.text.find("setcomment"));
  EXPECT_EQ(gif, compile(s32.text, Target::kBuild32));
  const Script s16 = decompile_bytes(gif, Target::kBuild16);
  EXPECT_EQ(gif, compile(s16.text, Target::kBuild16));

  // Not before the Trailer: an ordinary comment.
  const Bytes inner = inspector::test::plain_start().raw(signature_comment().bytes()).bytes();
  EXPECT_EQ(inner, compile(decompile_bytes(inner, Target::kBuild32).text, Target::kBuild32));
}

struct InexpressibleCase {
  const char* name;
  Bytes gif;
  Target target;
  std::string_view want_note;
};

Bytes start_with(std::initializer_list<int> bytes) {
  return inspector::test::plain_start().raw(bytes).trailer().bytes();
}

TEST(Decompile, BlocksTheScriptCannotExpressAreNoted) {
  using inspector::test::plain_start;
  const InexpressibleCase kCases[] = {
      {"reserved image bits",
       plain_start().image(0, 0, 1, 1, 0x18).raw({2}).terminator().trailer().bytes(),
       Target::kBuild16, "reserved bits"},
      {"reserved control bits", start_with({0x21, 0xF9, 4, 0xE0, 0, 0, 0, 0}), Target::kBuild16,
       "reserved bits"},
      {"control block size", start_with({0x21, 0xF9, 5, 0, 0, 0, 0, 0}), Target::kBuild16,
       "Block Size 5"},
      {"control terminator", start_with({0x21, 0xF9, 4, 0, 0, 0, 0, 7}), Target::kBuild16,
       "ending in 07"},
      {"comment of two sub-blocks", plain_start().comment({"AB", "CD"}).trailer().bytes(),
       Target::kBuild16, "2 sub-blocks"},
      {"comment with a line feed", plain_start().comment({"a\nb"}).trailer().bytes(),
       Target::kBuild16, "line feed"},
      {"comment with NUL", plain_start().comment({std::string_view("a\0b", 3)}).trailer().bytes(),
       Target::kBuild16, "NUL"},
      {"comment with Ctrl-Z", plain_start().comment({"a\x1a"}).trailer().bytes(), Target::kBuild16,
       "Ctrl-Z"},
      {"comment with CR for 32 bits", plain_start().comment({"a\rb"}).trailer().bytes(),
       Target::kBuild32, "carriage return"},
      {"comment ending in CR", plain_start().comment({"ab\r"}).trailer().bytes(), Target::kBuild16,
       "carriage return"},
      {"comment with leading blank", plain_start().comment({" ab"}).trailer().bytes(),
       Target::kBuild16, "white space"},
      {"comment of 255", plain_start().comment({std::string(255, 'x')}).trailer().bytes(),
       Target::kBuild16, "first 254"},
      {"empty comment for 16 bits", plain_start().comment({}).trailer().bytes(), Target::kBuild16,
       "empty comment"},
      {"plain text of 255",
       plain_start()
           .plain_text_head(0, 0, 0, 0, 0, 0, 0, 0)
           .text_sub_block(std::string(255, 'y'))
           .terminator()
           .trailer()
           .bytes(),
       Target::kBuild16, "first 254"},
      {"plain text block size", start_with({0x21, 0x01, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       Target::kBuild16, "Block Size 13"},
      {"unknown label", start_with({0x21, 0x02, 11, 'A', 0, 0, 0, 0, 0, 0, 0, 'B', 0, 0, 0}),
       Target::kBuild16, "label 02"},
      {"unknown label with the loop identifier",
       start_with({0x21, 0x71, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0,
                   0, 0}),
       Target::kBuild16, "label 71"},
      {"identifier with a blank",
       plain_start().application_head("XMP Data", "XMP").terminator().trailer().bytes(),
       Target::kBuild16, "not one word"},
      {"empty identifier", plain_start().application_head("", "1.0").terminator().trailer().bytes(),
       Target::kBuild16, "not one word"},
      {"application block size",
       start_with({0x21, 0xFF, 10, 'A', 0, 0, 0, 0, 0, 0, 0, 'B', 0, 0, 0}), Target::kBuild16,
       "Block Size 10"},
      {"cut in raster data",
       [] {
         auto b = inspector::test::plain_start().image(0, 0, 1, 1, 0).raw({2}).sub_block(9).bytes();
         b.resize(b.size() - 3);
         return b;
       }(),
       Target::kBuild16, "last 7 bytes"},
      {"cut in a control block", inspector::test::plain_start().raw({0x21, 0xF9, 4}).bytes(),
       Target::kBuild16, "inside a graphic control"},
      {"cut before code size", inspector::test::plain_start().image(0, 0, 1, 1, 0).bytes(),
       Target::kBuild16, "before its code size"},
      {"cut in the global table before one entry",
       Gif().header().screen(1, 1, 0x81).raw({0x44, 0x3B}).bytes(), Target::kBuild16,
       "last 2 bytes"},
      {"bytes after the Trailer", inspector::test::plain_start().trailer().raw({1, 2, 3}).bytes(),
       Target::kBuild16, "3 bytes after the Trailer"},
      {"unknown block", inspector::test::plain_start().raw({0x00, 0x3B}).bytes(), Target::kBuild16,
       "begins with 00"},
      {"no builder comment for 32 bits", inspector::test::plain_start().trailer().bytes(),
       Target::kBuild32, "-16 gives the exact script"},
  };
  for (const InexpressibleCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Script s = decompile_bytes(c.gif, c.target);
    EXPECT_NE(std::string::npos, s.notes.find(c.want_note)) << s.notes;
    // The nearest script still compiles.
    const Bytes rebuilt = compile(s.text, c.target);
    EXPECT_EQ(0u, std::string(rebuilt.begin(), rebuilt.end()).rfind("GIF", 0)) << s.text;
  }
}

TEST(Decompile, ASubBlockLineAtTheVeryEndOfTheTextBuffer) {
  // Found by fuzzing: the last byte's table entry was copied one byte past the room reserved.
  gifstream::MemorySink sink;
  Notes notes;
  auto out = std::make_unique<inspector::TextOut>(sink);  // on the heap, where a sanitizer sees it
  const std::size_t line = 256 * 3;
  out->put(std::string(inspector::TextOut::kBufferSize - line, 'x'));
  ScriptListing listing(out.get(), notes, Target::kBuild16);
  Bytes sub_block(256, 0xAB);
  sub_block[0] = 0xFF;
  listing.raster_sub_block(0, sub_block);
  out.reset();
  const std::string text = inspector::test::as_text(sink.bytes());
  ASSERT_EQ(inspector::TextOut::kBufferSize - line + line, text.size());
  EXPECT_EQ("FF AB", text.substr(inspector::TextOut::kBufferSize - line, 5));
  EXPECT_EQ("AB\n", text.substr(text.size() - 3));
}

// Random streams assembled from parts the script language can express.
Bytes random_gif(std::mt19937& rng, Target target) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto word = [&](int max) {
    std::string w(static_cast<std::size_t>(pick(1, max)), 'x');
    for (char& c : w) c = static_cast<char>(pick('!', '~'));
    return w;
  };
  auto text = [&](bool leading_blank_ok) {
    std::string t(static_cast<std::size_t>(pick(1, 254)), ' ');
    for (char& c : t) c = static_cast<char>(pick(' ', 255) == 127 ? 'x' : pick(' ', 254));
    if (!leading_blank_ok && t[0] == ' ') t[0] = 'y';
    return t;
  };
  auto sub_blocks = [&](Gif& g, int max_count) {
    for (int n = pick(0, max_count); n > 0; --n) {
      const int size = pick(1, 255);
      g.raw({size});
      for (int i = 0; i < size; ++i) g.raw({pick(0, 255)});
    }
    g.terminator();
  };
  Gif g;
  g.header(pick(0, 1) ? "GIF89a" : "GIF87a");
  const int gct = pick(0, 1);
  const int size_field = pick(0, 7);
  g.screen(
      static_cast<std::uint16_t>(pick(0, 65535)), static_cast<std::uint16_t>(pick(0, 65535)),
      static_cast<std::uint8_t>((gct << 7) | (pick(0, 7) << 4) | (pick(0, 1) << 3) | size_field),
      static_cast<std::uint8_t>(pick(0, 255)), static_cast<std::uint8_t>(pick(0, 255)));
  if (gct) g.color_table(gifstream::color_table_entries(static_cast<unsigned>(size_field)));
  for (int blocks = pick(0, 8); blocks > 0; --blocks) {
    switch (pick(0, 6)) {
      case 0: {
        const int lct = pick(0, 1), n = pick(0, 7);
        g.image(
            static_cast<std::uint16_t>(pick(0, 65535)), static_cast<std::uint16_t>(pick(0, 65535)),
            static_cast<std::uint16_t>(pick(0, 65535)), static_cast<std::uint16_t>(pick(0, 65535)),
            static_cast<std::uint8_t>((lct << 7) | (pick(0, 1) << 6) | (pick(0, 1) << 5) | n));
        if (lct) g.color_table(gifstream::color_table_entries(static_cast<unsigned>(n)));
        g.raw({pick(0, 255)});
        sub_blocks(g, 4);
        break;
      }
      case 1:
        g.graphic_control(static_cast<std::uint8_t>(pick(0, 31)),
                          static_cast<std::uint16_t>(pick(0, 65535)),
                          static_cast<std::uint8_t>(pick(0, 255)));
        break;
      case 2:
        if (target == Target::kBuild32 && pick(0, 3) == 0) {
          g.comment({});
        } else {
          g.comment({text(false)});
        }
        break;
      case 3:
        g.plain_text_head(1, 2, 3, 4, 5, 6, 7, static_cast<std::uint8_t>(pick(0, 255)));
        if (pick(0, 3) == 0) {
          g.terminator();
        } else {
          g.text_sub_block(text(true)).terminator();
        }
        break;
      case 4:
        g.netscape_loop(static_cast<std::uint16_t>(pick(0, 65535)));
        break;
      case 5:
        g.application_head(word(8), word(3));
        sub_blocks(g, 3);
        break;
      default:
        g.application_head("NETSCAPE", "2.0");
        sub_blocks(g, 3);
        break;
    }
  }
  if (pick(0, 3) != 0) {
    if (target == Target::kBuild32) g.raw(signature_comment().bytes());
    g.trailer();
  }
  return g.bytes();
}

TEST(Decompile, RandomStreamsRoundTripExactly) {
  std::mt19937 rng(11);
  for (int i = 0; i < 400; ++i) {
    for (const Target target : {Target::kBuild16, Target::kBuild32}) {
      const Bytes gif = random_gif(rng, target);
      const Script s = decompile_bytes(gif, target);
      ASSERT_EQ("", s.notes) << "stream " << i;
      ASSERT_EQ(gif, compile(s.text, target)) << "stream " << i << "\n" << s.text;
    }
  }
}

}  // namespace
}  // namespace decompiler
