/*
 * Checks the page at two levels: the escaping, base64, scaling and field-naming functions are
 * called directly on small inputs, and whole pages are made from GIFs built in memory and searched
 * as text. For the second kind, page_of runs write_page on a temporary file and returns the HTML,
 * which count, bars and regular expressions take apart. Those patterns depend on the exact
 * spelling and order of the page's attributes and data members, so a change of markup has to be
 * made here too. The inputs with many blocks, findings or frames take their sizes from the page's
 * limits, to land just past them.
 */
#include "inspector/html_page.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "gifstream/streams.h"
#include "inspector/block_fields.h"
#include "inspector/html_run.h"
#include "inspector/png_writer.h"
#include "inspector/test_gif.h"
#include "tests/test_kit.h"
#include "textout/text_out.h"

namespace inspector {
namespace {

using test::Gif;

// The TextOut lives in an inner scope and is gone before the sink is read: nothing here calls
// flush, so the text counts as complete only then. script_string does the same.
std::string html_text(std::string_view s) {
  gifstream::MemorySink sink;
  {
    textout::TextOut out(sink);
    put_html_text(out, s);
  }
  return test::as_text(sink.bytes());
}
std::string script_string(std::string_view s) {
  gifstream::MemorySink sink;
  {
    textout::TextOut out(sink);
    put_script_string(out, s);
  }
  return test::as_text(sink.bytes());
}

TEST(HtmlText, NoByteOfTheFileEndsAnElementOrAString) {
  struct Case {
    std::string_view text, html, script;
  };
  const Case kCases[] = {
      {"plain text", "plain text", "\"plain text\""},
      {"</script><b x='1'>&amp;", "&lt;/script&gt;&lt;b x=&#39;1&#39;&gt;&amp;amp;",
       "\"\\u003C/script\\u003E\\u003Cb x='1'\\u003E\\u0026amp;\""},
      {"a\"b\\c", "a&quot;b\\c", "\"a\\\"b\\\\c\""},
      {std::string_view("nul\0esc\x1b\x7f", 9), "nul\\x00esc\\x1B\\x7F",
       "\"nul\\u0000esc\\u001B\\u007F\""},
      {"tab\tline\n", "tab\tline\n", "\"tab\\u0009line\\u000A\""},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(c.html, html_text(c.text));
    EXPECT_EQ(c.script, script_string(c.text));
  }
}

TEST(HtmlPage, Base64OfAnySplitOfTheBytes) {
  const std::string bytes = "any carnal pleasure.";
  // Both ends are included, so the first or the second write may be empty. Splits that are no
  // multiple of 3 make the sink hold bytes over to the next write: with first = 1, one byte waits
  // for two more. The 20 bytes leave a last group of two, hence the single = at the end.
  for (std::size_t first = 0; first <= bytes.size(); ++first) {
    gifstream::MemorySink sink;
    {
      textout::TextOut out(sink);
      Base64Sink b64(out);
      const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
      b64.write({p, first});
      b64.write({p + first, bytes.size() - first});
      b64.finish();
    }
    EXPECT_EQ("YW55IGNhcm5hbCBwbGVhc3VyZS4=", test::as_text(sink.bytes())) << first;
  }
}

TEST(HtmlPage, ScalesToFitWithTheNearestPixels) {
  // 4 x 2: pixel (x, y) has red 10 * x + y.
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) rgba.insert(rgba.end(), {std::uint8_t(10 * x + y), 0, 0, 255});
  }
  Picture p;
  // 4 x 2 within a side of 2 gives 2 x 1. The centre of the first output pixel falls at x = 1, y =
  // 1 of the source, whose red is 10 * 1 + 1 = 11; the second falls at x = 3, y = 1, which gives
  // 31, found at rgba[4] because a pixel takes four bytes.
  scale_to_fit(rgba, 4, 2, 2, p);
  ASSERT_EQ(2u, p.width);
  ASSERT_EQ(1u, p.height);
  EXPECT_EQ(11, p.rgba[0]);  // the centre of the left half
  EXPECT_EQ(31, p.rgba[4]);
  scale_to_fit(rgba, 4, 2, 8, p);
  EXPECT_EQ(rgba, p.rgba);
  // A side of 1 would leave half a pixel of height, so this checks that neither side drops to 0.
  scale_to_fit(rgba, 4, 2, 1, p);
  EXPECT_EQ(1u, p.width);
  EXPECT_EQ(1u, p.height);
}

// The fields of every kind cover its bytes in order, whole, cut short or only begun.
TEST(BlockFields, CoverTheBytesInOrderAndFoldLongChains) {
  Gif chain;
  chain.raw({0x21, 0xFE});
  for (int i = 0; i < 10; ++i) chain.text_sub_block("abc");
  chain.terminator();
  const std::vector<std::uint8_t>& bytes = chain.bytes();
  // Every prefix of the comment is tried, from no bytes to all, so the cut falls once at each
  // place: after the introducer, after a size byte, inside the data. Each field must start where
  // the one before it ended, and together they must reach exactly n.
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    const auto fields = block_fields("comment", std::span(bytes).first(n));
    std::size_t at = 0;
    for (const BlockField& f : fields) {
      EXPECT_EQ(at, f.start) << n;
      at += f.length;
    }
    EXPECT_EQ(n, at);
  }
  const auto fields = block_fields("comment", bytes);
  // Introducer, label, then size and data of each named sub-block, then one field for the rest.
  ASSERT_EQ(2 + 2 * kNamedSubBlocks + 1, fields.size());
  // Fields 0 and 1 are the introducer and the label, 2 is the size byte of the first sub-block and
  // 3 its data.
  EXPECT_EQ("Sub-block 1 data", fields[3].name);
  EXPECT_EQ("3 bytes: abc", fields[3].value);
  EXPECT_EQ(bytes.size() - fields.back().start, fields.back().length);
  // The packed byte 0x09 is 00001001 in binary: bits 2 to 4 give disposal 2, bit 1 the user input
  // flag 0 and bit 0 the transparency flag 1. The delay is stored low byte first, so 0x2C 0x01 is
  // 0x012C, or 300. Its two bytes make one field, which is why 8 bytes give 7 fields.
  const std::uint8_t control[] = {0x21, 0xF9, 0x04, 0x09, 0x2C, 0x01, 0x07, 0x00};
  const auto gce = block_fields("graphic_control", control);
  ASSERT_EQ(7u, gce.size());
  EXPECT_EQ("0x09: Disposal Method 2, User Input Flag 0, Transparent Color Flag 1", gce[3].value);
  EXPECT_EQ("300 hundredths", gce[4].value);
  EXPECT_EQ("Block Terminator", gce[6].name);
}

// A 1 x 1 image of index 0 on a screen of `width` x 1.
Gif& one_pixel(Gif& g) { return g.image(0, 0, 1, 1, 0).raw({0x02, 0x02, 0x44, 0x01, 0x00}); }

// The GIF goes through a real file because write_page takes a descriptor and reads the file more
// than once. `name` is only what the page is told, so a test can pass a name that would be awkward
// on disk. The checks are EXPECT, not ASSERT, since ASSERT cannot be used in a function that
// returns a value.
std::string page_of(const std::vector<std::uint8_t>& gif, std::string_view name) {
  test_kit::TempDir dir;
  test_kit::write_file(dir / "in.gif", gif);
  const int fd = ::open((dir / "in.gif").c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  gifstream::MemorySink out;
  std::string problem;
  EXPECT_EQ(kOk, write_page(fd, name, out, problem)) << problem;
  ::close(fd);
  return test::as_text(out.bytes());
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(HtmlPage, HostileTextStaysText) {
  Gif g = test::plain_start();
  // Left unescaped, the first string would close the script element that holds the page's data,
  // and the second would add an element of its own. The file name passed below tries the same in
  // the heading.
  g.comment({"</script><script>alert(1)</script>", "<img src=x onerror=alert(2)>"});
  one_pixel(g).trailer();
  const std::string page = page_of(g.bytes(), "<b>\"odd&name'.gif");
  EXPECT_EQ(std::string::npos, page.find("alert(1)</script>"));
  EXPECT_EQ(std::string::npos, page.find("<img src=x"));
  EXPECT_EQ(std::string::npos, page.find("<b>\"odd"));
  EXPECT_NE(std::string::npos, page.find("<h1>&lt;b&gt;&quot;odd&amp;name&#39;.gif</h1>"));
  // Its own two script elements, and the style sheet's: nothing of the file opens another.
  EXPECT_EQ(2u, count(page, "<script"));
  EXPECT_EQ(2u, count(page, "</script>"));
  EXPECT_EQ(1u, count(page, "</style>"));
}

// Every bar of the map in order: offset and length.
std::vector<std::pair<std::uint64_t, std::uint64_t>> bars(const std::string& page) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  // The pattern needs data-length to follow data-offset directly, separated by one space.
  const std::regex bar("data-offset=\"(\\d+)\" data-length=\"(\\d+)\"");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), bar); it != std::sregex_iterator();
       ++it)
    out.emplace_back(std::stoull((*it)[1]), std::stoull((*it)[2]));
  return out;
}

TEST(HtmlPage, TheMapTilesTheFileAndFindingsLinkToTheirBlock) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> gif;
    std::size_t blocks;
  };
  Gif whole = test::plain_start();
  whole.graphic_control(0x09, 5, 0);
  one_pixel(whole).trailer().raw({1, 2, 3});  // bytes after the Trailer: a block of their own
  Gif cut = test::plain_start();
  one_pixel(cut);
  // The image data end in a sub-block of two bytes and a terminator. Dropping the last two bytes
  // leaves that sub-block one byte short and the chain without its end.
  std::vector<std::uint8_t> cut_bytes = cut.bytes();
  cut_bytes.resize(cut_bytes.size() - 2);  // inside the image data
  // A comment whose listing line is longer than the page reads of one: its length still counts.
  Gif long_text = test::plain_start();
  long_text.raw({0x21, 0xFE});
  // 300 sub-blocks of 256 bytes with their size bytes make 76,800 bytes, more than the 64 KiB that
  // are kept from the start of a listing line.
  for (int i = 0; i < 300; ++i) long_text.sub_block(255);
  one_pixel(long_text.terminator()).trailer();
  const Case kCases[] = {
      {"whole", whole.bytes(), 7},
      {"long comment", long_text.bytes(), 6},
      {"cut", cut_bytes, 4},
      {"header only", {'G', 'I', 'F', '8', '9', 'a'}, 1},
      {"empty", {}, 0},  // its finding has no bar to link to
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string page = page_of(c.gif, "in.gif");
    const auto b = bars(page);
    ASSERT_EQ(c.blocks, b.size());
    // Tiling means that each bar starts where the one before it ends and the last ends at the
    // file's size; for the empty file both are 0.
    std::uint64_t at = 0;
    for (const auto& [offset, length] : b) {
      EXPECT_EQ(at, offset);
      at = offset + length;
    }
    EXPECT_EQ(c.gif.size(), at);
    EXPECT_EQ(c.blocks, count(page, "{\"k\":"));  // one entry of the hex view's data a block
    // Each finding links to a bar that exists.
    EXPECT_NE(0u, count(page, "<li class=\"finding "));
    const std::regex link("<li class=\"finding [a-z]+\"><a href=\"#block-(\\d+)\">byte (\\d+)<");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), link);
         it != std::sregex_iterator(); ++it) {
      ASSERT_LT(std::stoull((*it)[1]), b.size());
      const auto [offset, length] = b[std::stoull((*it)[1])];
      const std::uint64_t byte = std::stoull((*it)[2]);
      // A finding may point at the end of the file, one past the last byte, and is then linked to
      // the last bar. For that reason a bar that ends the file is accepted whatever the byte.
      EXPECT_TRUE(byte >= offset && (byte < offset + length || offset + length == c.gif.size()))
          << byte;
    }
  }
}

// Past kMaxMapBars blocks, each bar stands for blocks in a row: still tiling the file, the
// bars' counts adding up to the blocks, and findings linked to the bar of their block.
TEST(HtmlPage, ManyBlocksShareTheirBars) {
  Gif g = test::plain_start();
  // With kMaxMapBars at 4,096 this makes 8,193 comments and 8,198 blocks in all, just too many for
  // two blocks a bar. per_bar becomes 3 and the map gets 2,733 bars, the last of which holds only
  // 2 blocks.
  const std::uint64_t comments = 2 * kMaxMapBars + 1;
  for (std::uint64_t i = 0; i < comments; ++i) g.raw({0x21, 0xFE, 0x00});
  one_pixel(g).raw({0x21, 0x01});  // an extension cut short
  const std::string page = page_of(g.bytes(), "many.gif");
  const auto b = bars(page);
  const std::uint64_t blocks = 2 + comments + 3;  // header, screen; image, its data, the cut
  const std::uint64_t per_bar = (blocks + kMaxMapBars - 1) / kMaxMapBars;
  ASSERT_EQ((blocks + per_bar - 1) / per_bar, b.size());
  std::uint64_t at = 0;
  for (const auto& [offset, length] : b) {
    EXPECT_EQ(at, offset);
    at = offset + length;
  }
  EXPECT_EQ(g.size(), at);
  std::uint64_t counted = 0;
  const std::regex held("data-blocks=\"(\\d+)\"");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), held); it != std::sregex_iterator();
       ++it)
    counted += std::stoull((*it)[1]);
  EXPECT_EQ(blocks, counted);
  EXPECT_NE(std::string::npos, page.find("each bar stands for " + std::to_string(per_bar)));
  // The cut extension is the file's last two bytes, so its finding is at size - 2 and must link to
  // the last bar by the bar's index, not by the block's.
  EXPECT_NE(std::string::npos, page.find("<a href=\"#block-" + std::to_string(b.size() - 1) +
                                         "\">byte " + std::to_string(g.size() - 2)));
}

// Past kMaxListedFindings the findings are counted, not listed.
TEST(HtmlPage, FindingsPastTheStatedNumberAreCounted) {
  Gif g = test::plain_start();
  // The bound is inclusive: 4,097 graphic controls give 4,096 warnings, which fill the list
  // exactly, and the file's other findings go past it.
  for (std::uint64_t i = 0; i <= kMaxListedFindings; ++i) g.graphic_control(0, 0, 0);
  one_pixel(g).trailer();  // each graphic control after the first: one warning
  const std::string page = page_of(g.bytes(), "twice.gif");
  EXPECT_EQ(kMaxListedFindings, count(page, "<li class=\"finding "));
  std::smatch total;
  ASSERT_TRUE(std::regex_search(page, total, std::regex("<p>(\\d+) findings, each")));
  // The surplus is worked out from the total the page states, so the test does not depend on how
  // many findings other checks add.
  const std::uint64_t more = std::stoull(total[1]) - kMaxListedFindings;
  EXPECT_GE(more, 1u);
  EXPECT_NE(std::string::npos, page.find(std::to_string(more) + " more finding"));
}

TEST(HtmlPage, FramesPastTheStatedNumberAreThumbnails) {
  // A canvas of 400 x 1 shows both rules of a thumbnail: the width comes down to 160, while the
  // height would be 0.4 and is held at 1.
  Gif g = Gif().header().screen(400, 1, 0x80).color_table(2);
  const std::uint64_t frames = kFullSizeFrames + 2;
  for (std::uint64_t i = 0; i < frames; ++i) one_pixel(g.graphic_control(0x04, 3, 0));
  g.trailer();
  const std::string page = page_of(g.bytes(), "many.gif");
  EXPECT_EQ(frames, count(page, "<li class=\"frame\""));
  EXPECT_NE(std::string::npos, page.find("data-frames=\"" + std::to_string(frames) + "\""));
  // Without the PNG library the frames are still listed, as checked above, but have no pictures to
  // count.
  if (!png_available()) {
    EXPECT_NE(std::string::npos, page.find("built without the PNG library"));
    return;
  }
  EXPECT_EQ(kFullSizeFrames, count(page, "<figure><img class=\"full\" width=\"400\" height=\"1\""));
  EXPECT_EQ(2u, count(page, "<figure><img class=\"thumb\" width=\"" +
                                std::to_string(kThumbnailSide) + "\" height=\"1\""));
  EXPECT_NE(std::string::npos, page.find("the 2 after them as thumbnails"));
}

TEST(HtmlPage, TheHexViewHoldsABoundedPartOfALongBlock) {
  Gif g = test::plain_start();
  g.raw({0x21, 0xFE});
  for (int i = 0; i < 40; ++i) g.sub_block(255);
  g.terminator();
  one_pixel(g).trailer();
  const std::string page = page_of(g.bytes(), "long.gif");
  const std::regex entry(
      "\\{\"k\":\"comment\",\"i\":2,\"g\":1,\"o\":13,\"n\":(\\d+),[^}]*\"h\":\"([0-9A-F]*)\"");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(page, m, entry));
  // Two bytes of introducer and label, 40 sub-blocks of 256 bytes and a terminator make 10,243:
  // the length is that of the whole block, though the hex digits, two a byte, stop at
  // kMaxHexBytes.
  EXPECT_EQ(2 + 40 * 256 + 1, std::stoull(m[1]));
  EXPECT_EQ(2 * kMaxHexBytes, m[2].length());
  // The chain is folded: its first sub-blocks by name, the rest one field.
  EXPECT_EQ(1u, count(page, "\"Sub-block 1 data\",\"255 bytes: "));
  EXPECT_EQ(0u, count(page, "\"Sub-block " + std::to_string(kNamedSubBlocks + 1) + " data\""));
}

}  // namespace
}  // namespace inspector
