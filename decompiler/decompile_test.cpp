#include "decompiler/decompile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "builder/driver.h"
#include "builder/language.h"
#include "cli/fd_streams.h"
#include "cli/signals.h"
#include "decompiler/file_scout.h"
#include "decompiler/pixel_rows.h"
#include "decompiler/script_out.h"
#include "gifstream/blocks.h"
#include "gifstream/lzw_encoder.h"
#include "inspector/results.h"
#include "inspector/test_gif.h"
#include "tests/test_kit.h"

namespace decompiler {
namespace {

using inspector::test::Bytes;
using inspector::test::Gif;
using inspector::test::plain_start;

// Gathers the notes as lines of "offset: text", so a test can ask for an empty string when the
// script must give back the whole input.
struct Notes final : NoteSink {
  void note(std::uint64_t offset, std::string_view what) override {
    all += std::to_string(offset) + ": " + std::string(what) + "\n";
  }
  std::string all;
};

// What one run leaves behind, copied out of the sinks so that it outlives them.
struct Script {
  std::string text;
  std::string notes;
  Decompiled result;
};

Script decompile_from(gifstream::ByteSource& source, Target target, ChainScout* scout = nullptr,
                      const ScriptHead& head = {"in.gif", {}, "in.script"}) {
  gifstream::MemorySink sink;
  Notes notes;
  Script s;
  {
    textout::TextOut out(sink);
    Decompiler d(source, target, notes, scout);
    s.result.start = d.read_prologue();
    // For any other start only `start` is set: the text stays empty and the counts stay 0. For a
    // GIF the whole result is replaced by the one write_script returns.
    if (s.result.start == Start::kGif) s.result = d.write_script(out, head);
  }
  s.text = inspector::test::as_text(sink.bytes());
  s.notes = notes.all;
  return s;
}

Script decompile_bytes(const Bytes& gif, Target target, ChainScout* scout = nullptr,
                       const ScriptHead& head = {"in.gif", {}, "in.script"}) {
  gifstream::MemorySource source(gif, 100);  // as a pipe hands it over
  return decompile_from(source, target, scout, head);
}

// What the builder of the target makes of the script, or "result N" when it fails.
Bytes compile(const std::string& script, Target target) {
  gifstream::MemorySink gif, out, err;
  const auto r = builder::compile_in_memory(
      {reinterpret_cast<const std::uint8_t*>(script.data()), script.size()}, profile_of(target), 0,
      gif, out, err);
  if (r != 0) {
    // The text stands in for the GIF, so a failed compile shows up in the caller's comparison
    // together with its result code. It can never equal a GIF, which begins with other letters.
    const std::string failed = "result " + std::to_string(r);
    return {failed.begin(), failed.end()};
  }
  return gif.bytes();
}

// The chained call gives a reference to the temporary, so the move takes its bytes out before the
// temporary dies at the end of the statement.
Gif signature_comment() { return std::move(Gif().comment({builder::kSignatureText})); }

// Drops the last `n` bytes. `n` must not exceed the size, or the unsigned subtraction wraps round
// to a huge length.
Bytes cut(Bytes b, std::size_t n) {
  b.resize(b.size() - n);
  return b;
}

// One block of each kind that a specific statement writes.
Gif one_of_each_statement() {
  // The packed values are chosen to show in the script. Screen 0x80 sets only the global table
  // flag, and its size field 0 means 2 entries. Control 0x09 is binary 000 010 0 1: disposal 2, no
  // user input, transparent index in use, which the script writes as "1 0 2" before the delay and
  // the index.
  return std::move(Gif()
                       .header()
                       .screen(2, 2, 0x80)
                       .color_table(2)
                       .netscape_loop(0)
                       .graphic_control(0x09, 1234, 5)
                       .image(0, 0, 2, 2, 0)
                       .raw({2})
                       .sub_block(3)
                       .terminator()
                       .comment({"hello"})
                       .plain_text_head(1, 2, 3, 4, 5, 6, 7, 8)
                       .text_sub_block(" text")
                       .terminator()
                       .application_head("ABCDEFGH", "1.0")
                       .sub_block(2)
                       .terminator()
                       .trailer());
}

TEST(Decompile, WritesTheBuildersStatementsWithHints) {
  const Bytes gif = one_of_each_statement().bytes();
  const Script s = decompile_bytes(gif, Target::kBuild16);
  // The whole text is compared, hints included, so a change of wording in the script has to be
  // made here too. The raster line "03 00 01 02" is the size byte and its three data bytes; the
  // zero that ends the chain has no line, because endset stands for it. The delay 1234 is in
  // hundredths of a second, hence the hint's 12.34 s.
  EXPECT_EQ(
      "# gif2vornik wrote this script from in.gif.\n"
      "# It rebuilds the same bytes with the 16-bit build: vornik16 in.script out.gif\n"
      "# Text after the last value of a statement line is a hint; the builder reads past it.\n"
      "\n"
      "setdocumentheader = GIF89a\n"
      "setlogicalscreendescriptor = 2 2 0 0 0 1 0 0\n"
      "setrgbcolortable = 2\n"
      "00FF00 01FE10\n"
      "endset\n"
      "setnetscapeloop = 0   # loop forever\n"
      "setgraphiccontrolblock = 1 0 2 1234 5   # frame 1: 12.34 s, then restore to background\n"
      "setimagedescriptor = 0 0 2 2 0 0 0 0 2   # frame 1\n"
      "03 00 01 02\n"
      "endset\n"
      "setcomment = hello\n"
      "setplaintext = 1 2 3 4 5 6 7 8   # the next line is its text\n"
      " text\n"
      "setapplicationextension = ABCDEFGH 1.0\n"
      "02 00 01\n"
      "endset\n"
      "seteoi\n",
      s.text);
  // No note means that no byte of the input was left out.
  EXPECT_EQ("", s.notes);
  // The hints change nothing in either build.
  EXPECT_EQ(gif, compile(s.text, Target::kBuild16));
  EXPECT_EQ(gif, compile(decompile_bytes(gif, Target::kBuild32).text, Target::kBuild32));
}

// The pixels 0 1 2 3 of a 2 x 2 image at code size 2, in three streams: a greedy encoder's, the
// same in sub-blocks of one byte, and one whose second code is none its table holds.
TEST(Decompile, PixelRowsForTheImagesThatDecodeCleanly) {
  // At code size 2 the clear code is 4 and the end code 5. Read from the low bit up, 44 34 05
  // gives 4, 0, 1, 2 in three bits each; the table then reaches entry 7, so 3 and 5 follow in four
  // bits. 3C gives 4 and then 7, but straight after a clear only the four colours can come.
  const Bytes gif = Gif()
                        .header()
                        .screen(2, 2, 0x81)
                        .color_table(4)
                        .image(0, 0, 2, 2, 0)
                        .raw({2, 3, 0x44, 0x34, 0x05, 0})
                        .image(0, 0, 2, 2, 0)
                        .raw({2, 1, 0x44, 1, 0x34, 1, 0x05, 0})
                        .image(0, 0, 2, 2, 0)
                        .raw({2, 1, 0x3C, 0})
                        .trailer()
                        .bytes();
  gifstream::MemorySource source(gif, 100);
  gifstream::MemorySink sink;
  Notes notes;
  {
    textout::TextOut out(sink);
    Decompiler d(source, Target::kBuild16, notes, nullptr, ScriptForm{.pixels = true});
    ASSERT_EQ(Start::kGif, d.read_prologue());
    d.write_script(out, {"in.gif", {}, "in.script"});
  }
  const std::string text = inspector::test::as_text(sink.bytes());
  // With 4 colours one hex digit says a pixel, so each row is two digits. The second image holds
  // the same codes as the first, and only its "lzw blocks" line keeps its one-byte sub-blocks
  // apart from the first image's single one. Without that line both would compile to the same
  // raster bytes.
  const std::string rows =
      "setimagepixels = 0 0 2 2 0 0 0 0 2   # frame 1\n"
      "01\n"
      "23\n"
      "endset\n"
      "setimagepixels = 0 0 2 2 0 0 0 0 2   # frame 2\n"
      "lzw blocks 1 0\n"
      "01\n"
      "23\n"
      "endset\n"
      "setimagedescriptor = 0 0 2 2 0 0 0 0 2   # frame 3; as sub-blocks: a "
      "code its table does not hold\n"
      "01 3C\n"
      "endset\n";
  EXPECT_NE(std::string::npos, text.find(rows)) << text;
  // The text search above covers the images only; this comparison also covers the header, the
  // colour table and the Trailer.
  EXPECT_EQ(gif, compile(text, Target::kBuild16));
}

// An image of more pixels than the limit stays as sub-blocks, and its hint says why.
TEST(Decompile, PixelRowsUpToThePixelLimit) {
  const Bytes gif = Gif()
                        .header()
                        .screen(2, 2, 0x81)
                        .color_table(4)
                        .image(0, 0, 2, 2, 0)
                        .raw({2, 3, 0x44, 0x34, 0x05, 0})
                        .trailer()
                        .bytes();
  // The image has 2 x 2 = 4 pixels, so the limits lie on either side of the edge: 4 is not more
  // than 4 and gives rows, while 4 is more than 3 and gives sub-blocks.
  for (const std::uint64_t limit : {std::uint64_t{3}, std::uint64_t{4}}) {
    SCOPED_TRACE(limit);
    gifstream::MemorySource source(gif);
    gifstream::MemorySink sink;
    Notes notes;
    {
      textout::TextOut out(sink);
      Decompiler d(source, Target::kBuild16, notes, nullptr,
                   ScriptForm{.pixels = true, .max_pixels = limit});
      ASSERT_EQ(Start::kGif, d.read_prologue());
      d.write_script(out, {"in.gif", {}, "in.script"});
    }
    const std::string text = inspector::test::as_text(sink.bytes());
    EXPECT_NE(std::string::npos,
              text.find(limit == 4 ? "setimagepixels = 0 0 2 2 0 0 0 0 2   # frame 1\n"
                                   : "setimagedescriptor = 0 0 2 2 0 0 0 0 2   # frame 1; as "
                                     "sub-blocks: 2 x 2 = 4 pixels, more than the limit of 3 "
                                     "(--max-pixels N)\n"))
        << text;
    // The limit changes how the script says the image, never the bytes it builds.
    EXPECT_EQ(gif, compile(text, Target::kBuild16));
  }
}

// The sub-blocks of one chain, handed out as the walk would.
class Blocks final : public ChainBlocks {
 public:
  // Keeps a view only, so the chain's bytes must outlive this object and the spans it hands out.
  explicit Blocks(std::span<const std::uint8_t> chain) : chain_(chain) {}
  // Hands out the data without its size byte and steps to the next size byte. A zero size and the
  // end of the span both end the chain, and further calls keep returning false. For the chain 2 A
  // B 1 C 0 the position goes 0, 3, 5.
  bool next(std::span<const std::uint8_t>& data) override {
    if (at_ >= chain_.size() || chain_[at_] == 0) return false;
    // Each size byte must have its full count of data after it: subspan does not check the range,
    // so a chain cut inside a sub-block must not be passed in.
    data = chain_.subspan(at_ + 1, chain_[at_]);
    at_ += data.size() + 1;
    return true;
  }

 private:
  std::span<const std::uint8_t> chain_;
  // Index of the next size byte.
  std::size_t at_ = 0;
};

// The lines of one image's section, from plan() to write() over the same chain.
std::string section_of(PixelRows& rows, const PixelImage& image,
                       std::span<const std::uint8_t> chain) {
  // plan() uses up the blocks it is given, so write() below gets a second reader that starts again
  // at the first size byte.
  Blocks planned(chain);
  // An empty string means that the image can be written as rows; otherwise it is the reason that
  // ends up in the script's hint. reserve() comes after a good plan and before write().
  const std::string why = rows.plan(image, planned);
  if (!why.empty()) return "as sub-blocks: " + why;
  if (!rows.reserve(image)) return "no memory";
  gifstream::MemorySink sink;
  {
    textout::TextOut text(sink);
    ScriptOut out(text);
    Blocks written(chain);
    rows.write(image, written, out);
  }
  return inspector::test::as_text(sink.bytes());
}

// The rows held from the plan and the rows decoded again (an image above what is held) are the
// same lines: the raster's rows in order, interlaced or not, after the same policy lines.
TEST(PixelRows, HeldRowsAndRowsDecodedAgainAreTheSameLines) {
  // Nine rows are enough to use all four interlace passes: the rows are sent in the order 0, 8, 4,
  // 2, 6, 1, 3, 5, 7.
  constexpr std::uint32_t kWidth = 7, kHeight = 9;
  struct Case {
    unsigned code_size, colors;
    gifstream::LzwPolicy policy;
  };
  // This policy departs from the plain greedy one in several ways at once, among them no clear
  // code at the start and no end code at the finish, so the section needs "lzw" lines to rebuild
  // the stream.
  gifstream::LzwPolicy odd;
  odd.first_clear = false;
  odd.clears = {5, 30};
  odd.matches = {{12, 1}};
  odd.end_code = false;
  odd.sub_blocks = {{3, 2}};
  // The cases cover one digit and two digits a pixel, each with the plain policy and with the odd
  // one. The last has 200 colours at code size 8, fewer than the 256 values that its codes can
  // name.
  const Case cases[] = {{2, 4, {}}, {8, 256, {}}, {3, 8, odd}, {8, 200, odd}};
  for (const Case& c : cases) {
    // The pixels in display order, kept below the number of colours by the remainder.
    std::vector<std::uint8_t> raster(kWidth * kHeight);
    for (std::size_t i = 0; i < raster.size(); ++i)
      raster[i] = static_cast<std::uint8_t>((i * i / 3) % c.colors);
    // The expected rows are worked out here from the raster, without PixelRows, so that an error
    // shared by the held and the decoded-again path is still caught.
    std::string rows;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < raster.size(); ++i) {
      // Above 16 colours a pixel takes two hex digits, with a blank between pixels but none at the
      // start of a row: the values 27 and 28 give "1B 1C".
      if (c.colors > 16) rows += std::string(i % kWidth > 0 ? " " : "") + kDigits[raster[i] >> 4];
      rows += kDigits[raster[i] & 15];
      if (i % kWidth == kWidth - 1) rows += '\n';
    }
    for (const bool interlaced : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << "code size " << c.code_size << ", interlaced " << interlaced);
      std::vector<std::uint8_t> stream;
      // The encoder must get the rows in the order a GIF sends them. For an interlaced image
      // interlaced_row turns the n-th row sent into its place in the picture, so n = 1 takes
      // raster row 8. The expected rows stay in picture order in both cases.
      for (std::uint32_t n = 0; n < kHeight; ++n) {
        const std::uint32_t y = interlaced ? gifstream::interlaced_row(n, kHeight) : n;
        stream.insert(stream.end(), raster.begin() + y * kWidth, raster.begin() + (y + 1) * kWidth);
      }
      gifstream::MemorySink encoded;
      {
        gifstream::LzwEncoder encoder(c.code_size, encoded, &c.policy);
        ASSERT_EQ(gifstream::LzwEncodeResult::kOk, encoder.pixels(stream));
        ASSERT_EQ(gifstream::LzwEncodeResult::kOk, encoder.finish());
      }
      // The encoder's output begins with the code size byte. The chain starts after it, at the
      // first sub-block's size byte, which is where Blocks expects to begin; the code size travels
      // in PixelImage instead.
      const std::span<const std::uint8_t> chain = std::span(encoded.bytes()).subspan(1);
      const PixelImage image{c.code_size, kWidth, kHeight, interlaced, c.colors};
      PixelRows held(builder::kDefaultMaxPixels);
      // With nothing allowed to be held, write() has to decode the raster a second time from the
      // blocks it is given.
      PixelRows again(builder::kDefaultMaxPixels, 0);
      const std::string section = section_of(held, image, chain);
      EXPECT_EQ(section, section_of(again, image, chain));
      // The rows must stand directly before endset, so policy lines can come only ahead of them.
      EXPECT_NE(std::string::npos, section.find(rows + "endset\n")) << section;
      // Holds in both directions: a plain greedy stream must have no "lzw" line, and any other
      // must have at least one.
      EXPECT_EQ(c.policy.is_plain_greedy(), section.find("lzw ") == std::string::npos) << section;
    }
  }
}

// Rows stop at the next row once an interrupt came: while the raster is planned, while it is
// decoded into rows, and while held rows are written out; the same where the rows are decoded
// again.
TEST(PixelRowsDeathTest, AnInterruptStopsTheRowsAtTheNextRow) {
  // In this style the child process starts the test program afresh instead of going on from a
  // fork, so the signal handler and the raised SIGINT stay in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr std::uint32_t kWidth = 3, kHeight = 40;
  gifstream::MemorySink encoded;
  {
    gifstream::LzwEncoder encoder(2, encoded);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      const std::uint8_t row[kWidth] = {static_cast<std::uint8_t>(y % 4), 1, 2};
      encoder.pixels(row);
    }
    ASSERT_EQ(gifstream::LzwEncodeResult::kOk, encoder.finish());
  }
  const std::span<const std::uint8_t> chain = std::span(encoded.bytes()).subspan(1);
  // The first limit lets the 120 pixels be held from the plan; 0 makes write() decode them again.
  for (const std::uint64_t max_held : {builder::kDefaultMaxPixels, std::uint64_t{0}}) {
    for (const bool interlaced : {false, true}) {
      for (const bool before_plan : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "held up to " << max_held << ", interlaced "
                                          << interlaced << ", before the plan " << before_plan);
        // Runs in the child and tells the outcome by exit code: 0 as wanted, 1 when plan() did not
        // report the interrupt, 2 when an undisturbed plan or its reserve() failed, 3 when write()
        // went on past the interrupt.
        const auto run = [&] {
          // Must come before any raise: by default SIGINT ends the process, which would then not
          // exit with a code at all.
          cli::catch_interrupts();
          const PixelImage image{2, kWidth, kHeight, interlaced, 4};
          PixelRows rows(builder::kDefaultMaxPixels, max_held);
          // raise returns only after the handler has run, so the interrupt is surely noted before
          // plan() starts.
          if (before_plan) std::raise(SIGINT);
          Blocks planned(chain);
          const std::string why = rows.plan(image, planned);
          if (before_plan) return why == "interrupted" ? 0 : 1;
          if (!why.empty() || !rows.reserve(image)) return 2;
          // Raised between a finished plan and write(), so that what stops here is the writing of
          // rows and not the planning.
          std::raise(SIGINT);
          gifstream::MemorySink sink;
          {
            textout::TextOut text(sink);
            ScriptOut out(text);
            Blocks written(chain);
            rows.write(image, written, out);
          }
          const std::string script = inspector::test::as_text(sink.bytes());
          // An uninterrupted section would have 40 row lines and endset, 41 line feeds in all.
          return std::count(script.begin(), script.end(), '\n') < 2 ? 0 : 3;  // endset alone
        };
        // The empty pattern accepts whatever the child prints; only the exit code counts.
        EXPECT_EXIT(std::exit(run()), ::testing::ExitedWithCode(0), "");
      }
    }
  }
}

// The other build warns about a script written for one, naming the build that gives its GIF
// back; the build it names is silent.
TEST(Decompile, TheOtherBuildWarnsAndNamesTheBuildToUse) {
  const Bytes gif = one_of_each_statement().bytes();
  // Both loops together give four pairs: two where the build matches the script and must be
  // silent, and two where it must warn.
  for (const Target written_for : {Target::kBuild16, Target::kBuild32}) {
    const std::string script = decompile_bytes(gif, written_for).text;
    for (const Target compiled_by : {Target::kBuild16, Target::kBuild32}) {
      SCOPED_TRACE(::testing::Message() << "written for " << program_of(written_for)
                                        << ", compiled by " << program_of(compiled_by));
      gifstream::MemorySink built, out, err;
      // The result is 0 for a mismatched build as well: the warning does not stop the compile.
      ASSERT_EQ(0, builder::compile_in_memory(
                       {reinterpret_cast<const std::uint8_t*>(script.data()), script.size()},
                       profile_of(compiled_by), 0, built, out, err));
      const std::string warnings = inspector::test::as_text(err.bytes());
      if (written_for == compiled_by) {
        EXPECT_EQ(std::string::npos, warnings.find("Warning")) << warnings;
        EXPECT_EQ(gif, built.bytes());
      } else {
        EXPECT_EQ(0u, warnings.find("\nWarning on line #2: the script says it is for " +
                                    std::string(program_of(written_for)) + ", the " +
                                    (written_for == Target::kBuild16 ? "16" : "32") +
                                    "-bit build; " + std::string(program_of(compiled_by)) +
                                    " may build other bytes from it.\n"))
            << warnings;
        // The message has a single capital W, so counting that letter counts the warnings. The
        // bytes are not compared here, since the other build may give different ones.
        EXPECT_EQ(1, std::count(warnings.begin(), warnings.end(), 'W'));
      }
    }
  }
}

TEST(Decompile, TheTrailerAndTheBuildersOwnComment) {
  // The same bytes take different statements: the 32-bit build's seteoi writes the signature
  // comment and the Trailer together, while for the 16-bit build the comment must be a setcomment
  // line of its own.
  const Bytes signed_gif = plain_start().raw(signature_comment().bytes()).trailer().bytes();
  const Script s32 = decompile_bytes(signed_gif, Target::kBuild32);
  EXPECT_EQ(std::string::npos, s32.text.find("setcomment"));  // seteoi writes it
  EXPECT_NE(std::string::npos, s32.text.find("32-bit build: vornik in.script"));
  EXPECT_EQ(signed_gif, compile(s32.text, Target::kBuild32));
  const Script s16 = decompile_bytes(signed_gif, Target::kBuild16);
  EXPECT_NE(std::string::npos, s16.text.find("setcomment = GIF constructed"));
  EXPECT_EQ(signed_gif, compile(s16.text, Target::kBuild16));

  // For the 32-bit build, a Trailer without the comment and the comment without the Trailer.
  for (const Bytes& gif :
       {plain_start().trailer().bytes(), plain_start().raw(signature_comment().bytes()).bytes(),
        plain_start().raw(signature_comment().bytes()).raw({0}).trailer().bytes()}) {
    // A plain seteoi would add what these inputs lack: the comment in the first, the Trailer in
    // the second. In the third a stray zero byte lies between the two, so they are not the pair
    // that seteoi writes.
    const Script s = decompile_bytes(gif, Target::kBuild32);
    EXPECT_EQ(gif, compile(s.text, Target::kBuild32)) << s.text;
    EXPECT_EQ("", s.notes);
  }
}

// One input of the table below. The GIF bytes are owned; the name and the wanted text point at
// string literals.
struct Case {
  const char* name;
  Bytes gif;
  std::string_view want;  // a line the script must hold
};

// Puts raw bytes between a plain start and a Trailer, so the spoiled block is met with more of the
// stream after it.
Bytes ending(std::initializer_list<int> bytes) {
  return plain_start().raw(bytes).trailer().bytes();
}

// Blocks no specific statement gives back, and streams cut or spoiled anywhere: each comes
// back exact in both builds, through the general statements.
TEST(Decompile, WhatNoSpecificStatementSaysComesBackExact) {
  // Each row breaks one condition of a specific statement. Image flags 0x18 and control flags 0xE0
  // set reserved bits, for which those statements have no value. Cuts keep what is whole: with
  // four bytes of a two-entry or larger table left, 1 2 3 becomes the entry 010203 and the fourth
  // goes to setrawbytes. Taking 3 bytes off a raster sub-block of 9 leaves its size byte and 6
  // data bytes.
  const Case kCases[] = {
      {"reserved image bits",
       plain_start().image(0, 0, 1, 1, 0x18).raw({2}).terminator().trailer().bytes(),
       "setrawbytes   # frame 1, its descriptor's reserved bits set"},
      {"reserved control bits", ending({0x21, 0xF9, 4, 0xE0, 0, 0, 0, 0}), "setextension = F9"},
      {"control block size", ending({0x21, 0xF9, 5, 0, 0, 0, 0, 0, 0}), "05 00 00 00 00 00"},
      {"control without its terminator", ending({0x21, 0xF9, 4, 0, 0, 0, 0, 7, 0}),
       "04 00 00 00 00"},
      {"comment of two sub-blocks", plain_start().comment({"AB", "CD"}).trailer().bytes(),
       "02 43 44"},
      {"comment with a line feed", plain_start().comment({"a\nb"}).trailer().bytes(),
       "03 61 0A 62"},
      {"comment with NUL", plain_start().comment({std::string_view("a\0b", 3)}).trailer().bytes(),
       "setextension = FE   # comment"},
      {"comment with Ctrl-Z", plain_start().comment({"a\x1a"}).trailer().bytes(), "02 61 1A"},
      {"comment ending in CR", plain_start().comment({"ab\r"}).trailer().bytes(), "03 61 62 0D"},
      {"comment with leading blank", plain_start().comment({" ab"}).trailer().bytes(),
       "03 20 61 62"},
      {"comment of 255", plain_start().comment({std::string(255, 'x')}).trailer().bytes(),
       "setextension = FE   # comment"},
      {"plain text of 255",
       plain_start()
           .plain_text_head(0, 0, 0, 0, 0, 0, 0, 0)
           .text_sub_block(std::string(255, 'y'))
           .terminator()
           .trailer()
           .bytes(),
       "setextension = 01   # plain text"},
      {"plain text block size", ending({0x21, 0x01, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       "setextension = 01   # plain text"},
      {"unknown label", ending({0x21, 0x02, 2, 'A', 'B', 0}),
       "setextension = 02   # unknown label"},
      {"unknown label with the loop identifier",
       ending(
           {0x21, 0x71, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0}),
       "setextension = 71   # unknown label"},
      {"identifier with a blank",
       plain_start()
           .application_head("XMP Data", "XMP")
           .sub_block(3)
           .terminator()
           .trailer()
           .bytes(),
       "setextension = FF   # application XMP DataXMP\n0B 58 4D 50 20 44 61 74 61 58 4D 50"},
      {"empty identifier", plain_start().application_head("", "1.0").terminator().trailer().bytes(),
       "setextension = FF   # application"},
      {"application block size", ending({0x21, 0xFF, 10, 'A', 0, 0, 0, 0, 0, 0, 0, 'B', 0, 0}),
       "setextension = FF   # application"},
      {"loop with a second sub-block",
       plain_start()
           .application_head("NETSCAPE", "2.0")
           .raw({3, 1, 3, 0, 1, 7, 0})
           .trailer()
           .bytes(),
       "setapplicationextension = NETSCAPE 2.0"},
      {"stray zeros after raster data",
       plain_start().image(0, 0, 1, 1, 0).raw({2}).sub_block(2).raw({0, 0, 0}).trailer().bytes(),
       "00\n00\nendset"},
      {"stray zeros after a control block",
       plain_start().graphic_control(0, 5, 0).raw({0, 0}).trailer().bytes(),
       "setrawbytes   # stray zero bytes\n00 00\nendset"},
      {"cut inside raster data",
       cut(plain_start().image(0, 0, 1, 1, 0).raw({2}).sub_block(9).bytes(), 3),
       "setrawbytes   # frame 1, the file ends inside its raster data"},
      {"cut between raster sub-blocks",
       plain_start().image(0, 0, 1, 1, 0).raw({2}).sub_block(9).bytes(), "09 00 01 02"},
      {"cut inside a control block", plain_start().raw({0x21, 0xF9, 4}).bytes(),
       "setrawbytes   # the file ends inside this extension"},
      {"cut after an introducer", plain_start().raw({0x21}).bytes(), "21\nendset"},
      {"cut inside a descriptor", plain_start().raw({0x2C, 1, 2}).bytes(), "2C 01 02"},
      {"cut before the code size", plain_start().image(0, 0, 1, 1, 0).bytes(),
       "before the raster data of frame 1"},
      {"cut inside a comment's text", cut(plain_start().comment({"hello"}).bytes(), 3),
       "21 FE 05 68 65"},
      {"comment without its terminator", cut(plain_start().comment({"hello"}).bytes(), 1),
       "05 68 65 6C 6C 6F"},
      {"cut in the global table before one entry",
       Gif().header().screen(1, 1, 0x81).raw({0x44, 0x3B}).bytes(), "setrgbcolortable = 0"},
      {"cut in the global table's second entry",
       Gif().header().screen(1, 1, 0x81).raw({1, 2, 3, 4}).bytes(), "010203\nendset\nsetrawbytes"},
      {"no global table at all", Gif().header().screen(1, 1, 0x81).bytes(), "setrgbcolortable = 0"},
      {"nothing after the screen", Gif().header().screen(1, 1, 0).bytes(),
       "setlogicalscreendescriptor = 1 1 0 0 0 0 0 0"},
      {"bytes after the Trailer", plain_start().trailer().raw({1, 2, 3}).bytes(),
       "setrawbytes   # bytes after the Trailer\n01 02 03"},
      {"junk where a block should begin", plain_start().raw({0x2A, 0x21, 0x3B}).bytes(),
       "2A 21 3B"},
  };
  for (const Case& c : kCases) {
    for (const Target target : {Target::kBuild16, Target::kBuild32}) {
      SCOPED_TRACE(std::string(c.name) + (target == Target::kBuild16 ? " (16)" : " (32)"));
      const Script s = decompile_bytes(c.gif, target);
      EXPECT_EQ("", s.notes);
      // The wanted text only proves which statement was chosen; the comparison after it proves
      // that the statement is right.
      EXPECT_NE(std::string::npos, s.text.find(c.want)) << s.text;
      EXPECT_EQ(c.gif, compile(s.text, target)) << s.text;
      // The walk must count the input to its very end, including bytes after the Trailer and those
      // of a block cut short.
      EXPECT_EQ(c.gif.size(), s.result.bytes_read);
    }
  }
}

TEST(Decompile, TextEachBuildCarries) {
  // A lone CR reaches the 16-bit build's line; the 32-bit build drops every CR.
  const Bytes cr = plain_start().comment({"a\rb"}).trailer().bytes();
  EXPECT_NE(std::string::npos, decompile_bytes(cr, Target::kBuild16).text.find("setcomment = a\r"));
  EXPECT_NE(std::string::npos,
            decompile_bytes(cr, Target::kBuild32).text.find("setextension = FE"));
  // An empty comment: only the 32-bit build writes one.
  const Bytes empty = plain_start().comment({}).trailer().bytes();
  EXPECT_NE(std::string::npos,
            decompile_bytes(empty, Target::kBuild32).text.find("setcomment =\n"));
  EXPECT_NE(std::string::npos,
            decompile_bytes(empty, Target::kBuild16).text.find("setextension = FE"));
  // Whichever statement a build is given, general or specific, the bytes must come back the same.
  for (const Bytes& gif : {cr, empty})
    for (const Target t : {Target::kBuild16, Target::kBuild32})
      EXPECT_EQ(gif, compile(decompile_bytes(gif, t).text, t));
}

TEST(Decompile, TheFreeTextCanNeverBeAStatement) {
  const Bytes gif = plain_start().trailer().bytes();
  // A name that would end the comment line, begin a statement and then end the text, if it were
  // copied as it stands.
  const std::string tricky = "x\nsetdocumentheader = GIF87a\n\x1a";
  // The 1500 letters put the statement beyond the 1000 bytes allowed to a head line below, so a
  // name that is merely copied onto one line fails too.
  const std::string long_name = std::string(1500, 'a') + "setdocumentheader = GIF87a";
  for (const std::string& name : {tricky, long_name, tricky + "\x0A", long_name + "\x0A"}) {
    // A trailing line feed marks the script on standard output: the name is in the pipeline.
    const bool piped = name.back() == '\n';
    // The marker is taken off again, so it never becomes part of the name under test.
    const std::string input = piped ? name.substr(0, name.size() - 1) : name;
    // The same awkward name serves as the input's name and, unless piped, as the script's, so both
    // places in the head are tried. The size 7 is just a number to be repeated.
    const Script s = decompile_bytes(gif, Target::kBuild16, nullptr,
                                     {input, 7, piped ? std::string_view{} : input});
    EXPECT_EQ(gif, compile(s.text, Target::kBuild16)) << s.text;
    // The names say GIF87a, so the first GIF89a statement is the script's own and the text before
    // it is the free head.
    const std::string head = s.text.substr(0, s.text.find("setdocumentheader = GIF89a"));
    std::size_t from = 0;
    for (std::size_t lf; (lf = head.find('\n', from)) != std::string::npos; from = lf + 1) {
      EXPECT_LT(lf - from, 1000u);
      // Each head line must be empty or begin with '#', whatever the name holds.
      EXPECT_TRUE(lf == from || head[from] == '#') << head.substr(from, lf - from);
    }
  }
  // Control bytes appear as \x and two hex digits inside quotes, which keeps the name on one line.
  // The 7 bytes are the size passed in, not one measured from the GIF.
  EXPECT_NE(std::string::npos,
            decompile_bytes(gif, Target::kBuild16, nullptr, {tricky, 7, ""})
                .text.find("'x\\x0Asetdocumentheader = GIF87a\\x0A\\x1A', 7 bytes"));
}

// The second line names the command that rebuilds the input: the builder on the script file,
// or, for a script on standard output, the pipeline that writes it again.
TEST(Decompile, TheRebuildCommand) {
  struct HeadCase {
    ScriptHead head;
    Target target;
    std::string_view want;
  };
  // An empty script name stands for standard output and gives a pipeline in place of a script
  // file. Names with a blank are quoted for the shell, as the input's name and as the script's.
  // The forced flag changes nothing when there is a script file, because the command then runs the
  // builder alone.
  const HeadCase kCases[] = {
      {{"in.gif", {}, "in.script"}, Target::kBuild16, "16-bit build: vornik16 in.script out.gif"},
      {{"in.gif", {}, "in.script", true},
       Target::kBuild32,
       "32-bit build: vornik in.script out.gif"},
      {{"in.gif", {}, "my script"}, Target::kBuild16, ": vornik16 'my script' out.gif"},
      {{"in.gif", {}, "-"}, Target::kBuild16, ": vornik16 ./- out.gif"},  // not standard input
      {{"in.gif", {}, ""}, Target::kBuild16, ": gif2vornik in.gif | vornik16 - out.gif"},
      {{"in.gif", {}, ""}, Target::kBuild32, ": gif2vornik in.gif | vornik - out.gif"},
      // A forced build is forced again, or the pipeline could write for the other build.
      {{"in.gif", {}, "", true}, Target::kBuild32, ": gif2vornik -32 in.gif | vornik - out.gif"},
      {{"a b.gif", {}, "", true},
       Target::kBuild16,
       ": gif2vornik -16 'a b.gif' | vornik16 - out.gif"},
  };
  const Bytes gif = plain_start().trailer().bytes();
  for (const HeadCase& c : kCases) {
    const std::string text = decompile_bytes(gif, c.target, nullptr, c.head).text;
    // Takes the second line alone, without its line feed, so that ends_with meets the true end of
    // the command.
    const std::size_t from = text.find('\n') + 1;
    const std::string second = text.substr(from, text.find('\n', from) - from);
    EXPECT_TRUE(second.starts_with("# It rebuilds the same bytes with the ") &&
                second.ends_with(c.want))
        << second;
  }
}

TEST(Decompile, NotAGifWritesNothing) {
  // The inputs fail at different points: nothing at all, a Header cut short, an unknown version,
  // only 3 of the 7 bytes of the screen descriptor, and no signature. An input that is merely too
  // short counts as kNotAGif, not as a failed read.
  for (const Bytes& input :
       {Bytes{}, Gif().raw({'G', 'I', 'F'}).bytes(), Gif().header("GIF90a").screen(1, 1, 0).bytes(),
        Gif().header().raw({1, 2, 3}).bytes(), Bytes(1000, 0)}) {
    const Script s = decompile_bytes(input, Target::kBuild16);
    EXPECT_EQ(Start::kNotAGif, s.result.start);
    EXPECT_EQ("", s.text);
  }
}

// A chain past the look-ahead, cut inside its last sub-block: exact with a scout that knows,
// noted without one.
TEST(Decompile, ALongChainCutInsideASubBlock) {
  Gif g = plain_start().image(0, 0, 1, 1, 0).raw({8});
  // 400 sub-blocks of 256 bytes with their size bytes make a chain of 102400 bytes.
  for (int i = 0; i < 400; ++i) g.sub_block(255);
  // The cut takes 100 of the last sub-block's 256 bytes and leaves 156: its size byte and 155 of
  // the 255 it promises.
  const Bytes gif = cut(g.bytes(), 100);
  // Answers true for any offset, which is right here because the input has one chain and that
  // chain is cut.
  struct Knows final : ChainScout {
    bool ends_inside_sub_block(std::uint64_t) override { return true; }
  } knows;
  const Script exact = decompile_bytes(gif, Target::kBuild16, &knows);
  EXPECT_EQ("", exact.notes);
  EXPECT_EQ(gif, compile(exact.text, Target::kBuild16));
  // Without a scout the script stops after the 399 whole sub-blocks, and the 156 bytes of the
  // broken one are reported in a note instead.
  const Script noted = decompile_bytes(gif, Target::kBuild16);
  EXPECT_NE(std::string::npos, noted.notes.find("the script lacks its last 156 bytes"))
      << noted.notes;
  // What is left after the cut of 156 ends exactly between two sub-blocks, and the script must
  // rebuild that much exactly.
  EXPECT_EQ(cut(gif, 156), compile(noted.text, Target::kBuild16));
}

// A regular file that changes after the walk has filled its look-ahead, and after the scout
// has read its long chain: the run says so instead of ending with a script of neither file.
TEST(Decompile, AFileThatChangesWhileReadIsNoticed) {
  Gif g = plain_start().image(0, 0, 1, 1, 0).raw({8});
  // The offset in the GIF of the chain's first size byte, taken before any sub-block is added.
  // Sub-block n, counted from 0, then begins at chain + n * 256, and 2 more in the file for the
  // bytes ahead of the GIF.
  const std::size_t chain = g.bytes().size();
  for (int i = 0; i < 400; ++i) g.sub_block(255);
  const Bytes gif = g.terminator().trailer().bytes();
  const test_kit::TempDir dir;
  const std::string name = dir / "in.gif";
  // The access and the modification time for futimens, one second after the epoch, which no file
  // written during the test would have by itself.
  const timespec long_ago[2] = {{1, 0}, {1, 0}};
  struct Change {
    const char* name;
    std::function<void(int fd)> change;  // after the prologue is read
    bool changed;
  };
  // Each change gets the open descriptor and works at fixed offsets. ftruncate and pwrite do not
  // move the descriptor's read position, so the walk reads on from where the prologue left it.
  const Change kCases[] = {
      {"left alone", [](int) {}, false},
      // Past the look-ahead, at a size byte: the walk meets a clean end there.
      {"cut at a sub-block",
       [&](int fd) { ASSERT_EQ(0, ::ftruncate(fd, static_cast<off_t>(2 + chain + 300 * 256))); },
       true},
      {"grown",
       [&](int fd) { ASSERT_EQ(3, ::pwrite(fd, "abc", 3, static_cast<off_t>(2 + gif.size()))); },
       true},
      {"rewritten in place",
       [&](int fd) {
         // Turns the size byte of sub-block 350 from 255 into 7 and leaves the file's length as it
         // was.
         ASSERT_EQ(1, ::pwrite(fd, "\x07", 1, static_cast<off_t>(2 + chain + 350 * 256)));
         // A rewrite within one clock tick could leave the modification time unchanged; setting it
         // by hand makes sure that it differs.
         ASSERT_EQ(0, ::futimens(fd, long_ago));
       },
       true},
  };
  for (const Change& c : kCases) {
    for (const bool pixels : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (pixels ? ", pixel rows" : ""));
      // On standard input, the GIF may begin past bytes that another program has read.
      test_kit::write_file(name, "ab" + inspector::test::as_text(gif));
      // One descriptor serves the walk, the scout and the change, so it is open for writing too.
      // The file is written afresh in each round, because the round before may have changed it.
      const int fd = ::open(name.c_str(), O_RDWR);
      ASSERT_GE(fd, 0);
      // Puts the read position past the two extra bytes, so offset 0 of the source is offset 2 of
      // the file.
      ASSERT_EQ(2, ::lseek(fd, 2, SEEK_SET));
      cli::FdSource source(fd);
      FileScout scout(fd, 2 + gif.size());
      Notes notes;
      gifstream::MemorySink sink;
      Decompiled result;
      {
        Decompiler d(source, Target::kBuild16, notes, &scout, ScriptForm{.pixels = pixels});
        ASSERT_EQ(Start::kGif, d.read_prologue());
        // Falls between the two calls: the prologue has been read, and the script has yet to be
        // written.
        c.change(fd);
        textout::TextOut out(sink);
        result = d.write_script(out, {"in.gif", gif.size(), "in.script"});
      }
      ::close(fd);
      EXPECT_EQ(c.changed, result.input_changed);
      // A script from a changed file matches neither state of it, so its bytes are compared only
      // when the file was left alone.
      if (!c.changed) {
        EXPECT_EQ(gif, compile(inspector::test::as_text(sink.bytes()), Target::kBuild16));
      }
    }
  }
}

TEST(Decompile, ASubBlockLineAtTheVeryEndOfTheTextBuffer) {
  // The last byte's table entry is copied as 4 bytes into 3 reserved and the line feed.
  gifstream::MemorySink sink;
  auto out = std::make_unique<textout::TextOut>(sink);  // on the heap, where a sanitizer sees it
  // Each of the 256 bytes takes two hex digits and one more character: a blank after it, or the
  // line feed after the last.
  const std::size_t line = 256 * 3;
  // Fills the buffer until exactly one such line still fits, so that the line ends on the buffer's
  // last byte.
  out->put(std::string(textout::TextOut::kBufferSize - line, 'x'));
  Bytes sub_block(256, 0xAB);
  // The size byte of a full sub-block, followed by its 255 data bytes; it also differs from them,
  // which marks where the line starts.
  sub_block[0] = 0xFF;
  ScriptOut(*out).sub_block_line(sub_block);
  // Destroying the TextOut hands the buffered text to the sink, which must happen before the sink
  // is read.
  out.reset();
  const std::string text = inspector::test::as_text(sink.bytes());
  ASSERT_EQ(textout::TextOut::kBufferSize, text.size());
  EXPECT_EQ("FF AB", text.substr(textout::TextOut::kBufferSize - line, 5));
  // The last byte is followed by the line feed alone, with no blank before it.
  EXPECT_EQ("AB\n", text.substr(text.size() - 3));
}

// Random streams assembled from blocks of every kind, some spoiled, some cut short.
Bytes random_gif(std::mt19937& rng, Target target) {
  // Both ends are included.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Up to `max` bytes of any value, so NUL, line feeds, CR and Ctrl-Z turn up in comments and
  // identifiers.
  auto word = [&](int max) {
    std::string w(static_cast<std::size_t>(pick(0, max)), 'x');
    for (char& c : w) c = static_cast<char>(pick(0, 255));
    return w;
  };
  auto sub_blocks = [&](Gif& g, int max_count) {
    for (int n = pick(0, max_count); n > 0; --n) {
      // Starts at 1, since a size of 0 would end the chain early.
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
  // The packed byte has the table flag in bit 7, four random bits in bits 3 to 6, and the size
  // field in the low three.
  g.screen(static_cast<std::uint16_t>(pick(0, 65535)), static_cast<std::uint16_t>(pick(0, 65535)),
           static_cast<std::uint8_t>((gct << 7) | (pick(0, 15) << 3) | size_field),
           static_cast<std::uint8_t>(pick(0, 255)), static_cast<std::uint8_t>(pick(0, 255)));
  // The table must have as many entries as the size field says, or the blocks after it would be
  // read as colours.
  if (gct) g.color_table(gifstream::color_table_entries(static_cast<unsigned>(size_field)));
  for (int blocks = pick(0, 8); blocks > 0; --blocks) {
    // Nine outcomes for eight cases and the default: 8 adds the signature comment for the 32-bit
    // build and nothing for the 16-bit one.
    switch (pick(0, 8)) {
      case 0: {
        const int lct = pick(0, 1), n = pick(0, 7);
        // The four random bits cover the interlace and sort flags and the two reserved ones, so
        // many images need the general statements.
        g.image(
            static_cast<std::uint16_t>(pick(0, 65535)), static_cast<std::uint16_t>(pick(0, 65535)),
            static_cast<std::uint16_t>(pick(0, 65535)), static_cast<std::uint16_t>(pick(0, 65535)),
            static_cast<std::uint8_t>((lct << 7) | (pick(0, 15) << 3) | n));
        if (lct) g.color_table(gifstream::color_table_entries(static_cast<unsigned>(n)));
        // The code size may be any byte, also one that no LZW stream can have: the walk must give
        // it back without decoding.
        g.raw({pick(0, 255)});
        sub_blocks(g, 4);
        break;
      }
      case 1:
        g.graphic_control(static_cast<std::uint8_t>(pick(0, 255)),
                          static_cast<std::uint16_t>(pick(0, 65535)),
                          static_cast<std::uint8_t>(pick(0, 255)));
        break;
      case 2:
        // Half of the comments are kept to 20 bytes, because a long random one almost surely holds
        // a byte that setcomment cannot carry.
        g.comment({word(pick(0, 1) ? 20 : 255)});
        break;
      case 3:
        g.plain_text_head(1, 2, 3, 4, 5, 6, 7, static_cast<std::uint8_t>(pick(0, 255)));
        sub_blocks(g, 1);
        break;
      case 4:
        g.netscape_loop(static_cast<std::uint16_t>(pick(0, 65535)));
        break;
      case 5:
        g.application_head(word(8), word(3));
        sub_blocks(g, 3);
        break;
      case 6:
        // Any label at all, known ones included, followed by sub-blocks that need not have the
        // sizes such a label asks for.
        g.raw({0x21, pick(0, 255)});
        sub_blocks(g, 3);
        break;
      case 7:
        for (int n = pick(1, 3); n > 0; --n) g.raw({0});
        break;
      default:
        if (target == Target::kBuild32) g.raw(signature_comment().bytes());
        break;
    }
  }
  if (pick(0, 3) != 0) {
    // For the 32-bit build, half of the streams with a Trailer get the signature comment directly
    // before it, the pair that seteoi writes.
    if (target == Target::kBuild32 && pick(0, 1)) g.raw(signature_comment().bytes());
    g.trailer();
  }
  if (pick(0, 5) == 0) g.raw({pick(0, 255), pick(0, 255)});
  Bytes b = g.bytes();
  // One stream in four is cut, at 13 bytes or later: the Header's 6 and the screen descriptor's 7
  // stay whole, so the input still counts as a GIF.
  if (pick(0, 3) == 0) b.resize(static_cast<std::size_t>(pick(13, static_cast<int>(b.size()))));
  return b;
}

TEST(Decompile, RandomStreamsRoundTripExactly) {
  // The fixed seed repeats the same streams from run to run, so the stream number in a failure can
  // be found again. Another compiler or standard library may draw different ones, since the
  // distribution and the order in which arguments are evaluated are left to it.
  std::mt19937 rng(11);
  for (int i = 0; i < 1000; ++i) {
    for (const Target target : {Target::kBuild16, Target::kBuild32}) {
      // Each build gets its own stream from the shared generator, which makes 2000 streams in all.
      const Bytes gif = random_gif(rng, target);
      const Script s = decompile_bytes(gif, target);
      ASSERT_EQ("", s.notes) << "stream " << i;
      ASSERT_EQ(gif, compile(s.text, target)) << "stream " << i << "\n" << s.text;
    }
  }
}

// Read patterns to try: each split form, and a long piece followed by one byte.
std::vector<unsigned> split_codes() {
  std::vector<unsigned> codes;
  for (unsigned code = 1; code <= gifstream::kSplitPatterns; ++code) codes.push_back(code);
  codes.push_back(300);
  return codes;
}

// Streams whose reading crosses the look-ahead: every block kind, a chain longer than the
// look-ahead, the same cut inside a sub-block, and bytes after the Trailer.
std::vector<Bytes> split_fixtures() {
  // 300 sub-blocks of 256 bytes make a chain of 76800 bytes.
  Gif chain = plain_start().image(0, 0, 1, 1, 0).raw({8});
  for (int i = 0; i < 300; ++i) chain.sub_block(255);
  // Copied before the terminator and the Trailer are added, so the cut falls in the last sub-block
  // and leaves 156 of its bytes.
  const Bytes cut_chain = cut(chain.bytes(), 100);
  chain.terminator().trailer();
  return {one_of_each_statement().raw({0, 0, 7}).bytes(), chain.bytes(), cut_chain};
}

TEST(Decompile, TheSameScriptHoweverTheInputIsSplit) {
  for (const Bytes& gif : split_fixtures()) {
    SCOPED_TRACE(gif.size());
    for (const Target target : {Target::kBuild16, Target::kBuild32}) {
      // The input without splitting gives the script that each split reading is compared with.
      gifstream::MemorySource whole_source(gif);
      const Script whole = decompile_from(whole_source, target);
      ASSERT_EQ(Start::kGif, whole.result.start);
      for (const unsigned code : split_codes()) {
        SCOPED_TRACE(code);
        const std::vector<std::size_t> pattern = gifstream::split_pattern(code);
        gifstream::SplitSource source(gif, pattern);
        const Script split = decompile_from(source, target);
        EXPECT_EQ(whole.text, split.text);
        // With no scout the cut chain produces a note, so the notes must not depend on the split
        // either.
        EXPECT_EQ(whole.notes, split.notes);
        EXPECT_EQ(whole.result.start, split.result.start);
        EXPECT_EQ(whole.result.bytes_read, split.result.bytes_read);
        EXPECT_EQ(whole.result.blocks, split.result.blocks);
        // An input that fits in the first piece need not be split; for a longer one this shows
        // that reads really came back short.
        if (gif.size() > pattern.front()) {
          EXPECT_GT(source.short_reads(), 0u);
        }
        // The source must be read to its end, even where the script could not give back the last
        // bytes.
        EXPECT_EQ(gif.size(), source.handed_out());
      }
    }
  }
}

// A read error anywhere ends the script just as the end of the input there would, and the
// walk always goes on to meet it, so that the run can report it.
TEST(Decompile, AReadErrorEndsTheScriptWhereTheEndWould) {
  const Bytes gif = split_fixtures().front();
  const std::size_t pattern[] = {1, 2, 3, 7};
  // Includes both edges: an error before the first byte, and one after the last, where the end of
  // the input would have been.
  for (std::size_t n = 0; n <= gif.size(); ++n) {
    SCOPED_TRACE(n);
    gifstream::MemorySource cut_source({gif.data(), n});
    const Script at_end = decompile_from(cut_source, Target::kBuild16);
    gifstream::SplitSource failing(gif, pattern, n);
    const Script failed = decompile_from(failing, Target::kBuild16);
    // Shows that the walk read on until it met the error and did not stop at some earlier point,
    // such as the Trailer.
    EXPECT_TRUE(failing.failed());
    EXPECT_EQ(at_end.text, failed.text);
    EXPECT_EQ(at_end.notes, failed.notes);
    // Below 13 bytes the prologue is not whole: the end of the input makes that kNotAGif and the
    // error makes it kReadFailed. From 13 bytes on both runs start as kGif.
    EXPECT_EQ(at_end.result.start == Start::kNotAGif ? Start::kReadFailed : at_end.result.start,
              failed.result.start);
  }
}

}  // namespace
}  // namespace decompiler
