// The JSON listing: every key against a fixture, cut and foreign bytes, many files in one run.
#include "inspector/json_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gifstream/profile_rules.h"
#include "inspector/check_run.h"
#include "inspector/checker.h"
#include "inspector/driver.h"
#include "inspector/tee_listing.h"
#include "inspector/test_gif.h"
#include "inspector/walk.h"
#include "tests/test_kit.h"

namespace inspector {
namespace {

using test::Bytes;
using test::Gif;

// Splits at line feeds and leaves them out. A final line feed adds no empty line, but an empty
// line in the middle is kept, so "a\n\nb\n" gives "a", "" and "b". Tests that use an index into
// the result rely on one JSON object per line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    // Without a further line feed, lf is npos and lf - begin is a huge count, which substr() cuts
    // to what is left. An unfinished last line is therefore kept, and begin then jumps to the end
    // to stop the loop.
    const std::size_t lf = text.find('\n', begin);
    lines.push_back(text.substr(begin, lf - begin));
    begin = lf == std::string::npos ? text.size() : lf + 1;
  }
  return lines;
}

// The objects of one file, as the run writes them; `chunk` > 0 splits every read.
std::string json_of(const Bytes& gif, std::size_t chunk = 0) {
  gifstream::MemorySource source(gif, chunk);
  gifstream::MemorySink sink;
  {
    // The inner scope destroys the listing and then the writer it refers to before the sink is
    // read, so nothing either of them still holds back can be missing from the text.
    textout::TextOut out(sink);
    JsonListing listing(out);
    listing.begin_file("in.gif");
    Options options;
    options.read_to_end = true;
    // The walk is an argument of end_file(), so it runs to its end first. Only then does
    // end_file() close what was left open and write the summary with the walk's result.
    listing.end_file(inspect(source, listing, nullptr, options, "in.gif"));
  }
  return test::as_text(sink.bytes());
}

// One of every kind of block, with values at the ends of their ranges.
Gif every_kind() {
  Gif g;
  // In 0xF1 the top bit declares a table, bits 4 to 6 hold 7 for a colour resolution of 8, and the
  // low three bits hold 1 for 2^(1+1) = 4 entries. At 3 bytes each these take 12 bytes, from 13 to
  // 25.
  g.header().screen(65535, 2, 0xF1, 3, 49).color_table(4);  // 0, 6, 13 .. 25
  g.netscape_loop(40000);                                   // 25 .. 44
  // 0x0B is binary 01011: disposal 2 in bits 2 to 4, then the user input and transparency flags,
  // both set. With the transparency flag set, index 5 is listed as a number.
  g.graphic_control(0x0B, 40000, 5);                        // 44 .. 52
  // Two head bytes, sub-blocks of 5, 8 and 2 bytes with their size bytes, and a terminator make 18
  // bytes: the comment runs from 52 to 70.
  g.raw(gifstream::CommentExtensionHead{}.encode());        // 52
  g.text_sub_block("a\n\"b").text_sub_block("caf\xe9 \xe2\x82").text_sub_block("\xac");
  g.terminator();  // .. 72
  // 0xC0 declares a local table of 2 entries and interlacing. The block is listed as three
  // objects: the 10 descriptor bytes at 70, the 6 table bytes at 80, and 1 + 4 + 2 + 1 = 8 bytes
  // of data at 86. The first of them already carries the data's figures, 3 + 1 = 4 bytes in 2
  // sub-blocks, which is why it has to wait for them.
  g.image(1, 2, 3, 4, 0xC0).color_table(2).raw({2}).sub_block(3).sub_block(1).terminator();
  // The transparency flag is clear here, so index 9 must be listed as null. The delay of 7 makes
  // the summary's duration 40000 + 7 = 40007.
  g.graphic_control(0x00, 7, 9);                                                 // 72, 82, 88 .. 96
  g.plain_text_head(1, 2, 3, 4, 5, 6, 7, 8).text_sub_block("Hi").terminator();   // 96 .. 115
  g.application_head("XMP Data", "XMP").sub_block(2).sub_block(1).terminator();  // 115 .. 135
  // The 11 bytes after the size byte are framed like any first sub-block, so the length is 3 + 11
  // + 2 + 1 = 17. The listing gives only the label and the length of such an extension.
  g.raw({0x21, 0x02, 11}).text("ABCDEFGH123").sub_block(1).terminator();         // 135 .. 152
  g.image(0, 0, 1, 1, 0x00).raw({2}).sub_block(2).terminator();                  // 152, 162 .. 167
  // The two bytes after the trailer are reached because the walk reads to the end. They are listed
  // as one "unexpected" object, so the objects still add up to the file's size.
  g.trailer().text("zz");                                                        // 167, 168 .. 170
  return g;
}

// A frame as the fixture makes it: its image, its graphic control's fields, whether its data
// give too few pixels.
struct Shown {
  // Frames are given by position, so the order of these fields matters: {one, 0, false, 20, true}
  // is disposal 0, not transparent, delay 20, partial. Fields left out keep their defaults.
  gifstream::ImageDescriptor image;
  unsigned disposal = 0;
  bool transparent = false;
  std::uint16_t delay = 0;
  bool partial = false;
};

// The keys of how the profiles show these frames on a screen of that size, as their values make
// it: each frame's "shown_for" key, then the summary's "shown".
std::vector<std::string> shown_keys(gifstream::CanvasSize screen,
                                    std::initializer_list<Shown> frames) {
  // The expected values come from the same class that the listing keeps in its file state. The
  // tests thus check that the listing feeds it the right frames and writes its answers in the
  // right place; a change of the profile rules themselves changes both sides alike.
  gifstream::ShownFrames shown;
  shown.screen(screen);
  std::vector<std::string> keys;
  const auto profiles = shown.profiles();
  for (const Shown& f : frames) {
    shown.frame({.image = f.image,
                 .disposal = f.disposal,
                 .transparent = f.transparent,
                 .partial = f.partial},
                f.delay);
    std::string k = R"(,"shown_for":{)";
    // shown() and shown_for() take only a profile and answer for the frame fed last, so they must
    // be read before the next frame goes in. The totals below are read once all frames are in.
    for (std::size_t p = 0; p < profiles.size(); ++p) {
      k += (p ? ",\"" : "\"") + std::string(profiles[p]->name) +
           "\":" + (shown.shown(p) ? std::to_string(shown.shown_for(p)) : "null");
    }
    keys.push_back(k + "}");
  }
  std::string k = R"(,"shown":{)";
  for (std::size_t p = 0; p < profiles.size(); ++p) {
    k += (p ? ",\"" : "\"") + std::string(profiles[p]->name) + R"(":{"frames":)" +
         std::to_string(shown.frames(p)) + R"(,"time":)" + std::to_string(shown.time(p)) + "}";
  }
  // The result has one entry more than there are frames, with the summary's key last. With no
  // frames that key is entry 0, which the case of the empty file uses.
  keys.push_back(k + "}");
  return keys;
}

// Each "@" of `text` replaced by the next of `keys`.
std::string with_keys(std::string_view text, const std::vector<std::string>& keys) {
  std::string out;
  std::size_t next = 0;
  for (char c : text) {
    // The keys are used up in order, so the text needs one "@" for each image object and then one
    // in the summary. An "@" beyond the last key is copied as it stands, and keys left over are
    // dropped without notice.
    if (c == '@' && next < keys.size()) {
      out += keys[next++];
    } else {
      out += c;
    }
  }
  return out;
}

// Both images' data are no LZW stream that fills them; the second image's delay is that of the
// graphic control before the plain text, which governs the text.
const std::string kEveryKind = with_keys(
    R"({"file":"in.gif","offset":0,"block":"header","version":"89a","length":6}
{"file":"in.gif","offset":6,"block":"logical_screen","width":65535,"height":2,"color_table_size":4,"color_resolution":8,"background_index":3,"aspect":49,"length":7}
{"file":"in.gif","offset":13,"block":"color_table","entries":4,"scope":"global","length":12}
{"file":"in.gif","offset":25,"block":"application","identifier":"NETSCAPE","auth_code":"2.0","sub_blocks":1,"data_length":3,"loop_count":40000,"length":19}
{"file":"in.gif","offset":44,"block":"graphic_control","block_size":4,"disposal":2,"delay":40000,"transparent_index":5,"user_input":true,"length":8}
{"file":"in.gif","offset":52,"block":"comment","text":"a\n\"bcaf\udce9 €","text_hex":"610A2262636166E920E282AC","utf8":false,"length":18}
{"file":"in.gif","offset":70,"block":"image","frame":1,"left":1,"top":2,"width":3,"height":4,"interlaced":true,"color_table_size":2,"lzw_min_code_size":2,"data_length":4,"sub_blocks":2@,"length":10}
{"file":"in.gif","offset":80,"block":"color_table","entries":2,"scope":"local","length":6}
{"file":"in.gif","offset":86,"block":"image_data","frame":1,"lzw_min_code_size":2,"data_length":4,"sub_blocks":2,"length":8}
{"file":"in.gif","offset":94,"block":"graphic_control","block_size":4,"disposal":0,"delay":7,"transparent_index":null,"user_input":false,"length":8}
{"file":"in.gif","offset":102,"block":"plain_text","block_size":12,"left":1,"top":2,"width":3,"height":4,"cell_width":5,"cell_height":6,"foreground_index":7,"background_index":8,"text":"Hi","utf8":true,"length":19}
{"file":"in.gif","offset":121,"block":"application","identifier":"XMP Data","auth_code":"XMP","sub_blocks":2,"data_length":3,"length":20}
{"file":"in.gif","offset":141,"block":"extension","label":2,"length":17}
{"file":"in.gif","offset":158,"block":"image","frame":2,"left":0,"top":0,"width":1,"height":1,"interlaced":false,"color_table_size":0,"lzw_min_code_size":2,"data_length":2,"sub_blocks":1@,"length":10}
{"file":"in.gif","offset":168,"block":"image_data","frame":2,"lzw_min_code_size":2,"data_length":2,"sub_blocks":1,"length":5}
{"file":"in.gif","offset":173,"block":"trailer","length":1}
{"file":"in.gif","offset":174,"block":"unexpected","length":2}
{"file":"in.gif","summary":true,"schema_version":1,"size":176,"version":"89a","width":65535,"height":2,"frames":2,"duration":40007@,"loop_count":40000,"trailer":true,"result":0}
)",
    shown_keys({65535, 2},
               {{{1, 2, 3, 4, 0xC0}, 2, true, 40000, true}, {{0, 0, 1, 1, 0}, 0, false, 7, true}}));

TEST(JsonListing, EveryKindOfBlockWithItsKeysTilingTheFile) {
  const Gif gif = every_kind();
  // Guards the fixture itself: a block added or resized moves every offset after it, and the
  // expected text, with its "size" of 176, has to be changed along with it.
  ASSERT_EQ(176u, gif.size());
  // 0 leaves reads whole, while 1 and 3 make blocks and sub-blocks straddle reads. The listing
  // must be the same byte for byte, however the input arrives.
  for (const std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(kEveryKind, json_of(gif.bytes(), chunk));
  }
}

// Streams cut short or not quite GIFs: each expected line is among the lines written.
struct Case {
  const char* name;
  Bytes gif;
  // Parts of lines, each looked for in every line on its own: their order is not checked, and
  // lines that match none of them do not fail the case.
  std::vector<std::string> want;
};

// The count is taken from the end: `drop` bytes are removed, not kept. It must not exceed the
// stream's size, or the unsigned subtraction wraps round.
Bytes cut_after(Gif g, std::size_t drop) {
  Bytes b = g.bytes();
  b.resize(b.size() - drop);
  return b;
}

// How the first block after plain_start() begins: 6 header bytes and 7 of the logical screen put
// it at offset 13, as there is no global table.
const std::string kStart = R"({"file":"in.gif","offset":13,"block":)";

TEST(JsonListing, CutAndForeignBytesAreListedAsTheyAre) {
  const gifstream::ImageDescriptor one{0, 0, 1, 1, 0};
  // Entries 0 to 2 are the frames' keys and entry 3 is the summary's; the durations add up to 1 +
  // 20 + 30 = 51. The whole frames carry the data bytes 0x44 0x01, read from the low bit up in
  // 3-bit codes as 4 (clear), 0 and 5 (end): the one pixel a 1 by 1 image needs. The middle frame
  // has no data and so is partial.
  const auto three = shown_keys(
      {1, 1}, {{one, 0, false, 1, false}, {one, 0, false, 20, true}, {one, 0, false, 30}});
  // Lengths of cut blocks count the bytes that are there. The screen loses 3 of its 7 bytes, so
  // its length is 4. The table declares 4 entries but has 3 + 1 bytes, so it lists 1 whole entry
  // and length 4. The comment loses its terminator and the last byte of "cut", leaving 2 + 6 + 3 =
  // 11 bytes, and its text holds just the sub-block that arrived whole.
  const Case cases[] = {
      {"nothing at all",
       {},
       {R"({"file":"in.gif","summary":true,"schema_version":1,"size":0,"version":null,"width":null,"height":null,)"
        R"("frames":0,"duration":0)" +
        shown_keys({1, 1}, {})[0] + R"(,"loop_count":null,"trailer":false,"result":253})"}},
      {"no GIF",
       std::move(Gif().text("PNG\r\n\x1a\n").raw({0, 1, 2}).bytes()),
       {R"({"file":"in.gif","offset":0,"block":"unexpected","length":10})", R"("result":252})"}},
      {"a screen cut short",
       cut_after(test::plain_start(), 3),
       {R"({"file":"in.gif","offset":6,"block":"logical_screen","length":4,"cut":true})"}},
      {"a global table cut inside its second entry",
       std::move(Gif().header().screen(1, 1, 0x81).color_table(1).raw({9}).bytes()),
       {R"("block":"color_table","entries":1,"scope":"global","length":4,"cut":true})",
        R"("result":235})"}},
      {"a comment cut inside a sub-block",
       cut_after(std::move(test::plain_start().comment({"whole", "cut"})), 2),
       {kStart + R"("comment","text":"whole","utf8":true,"length":11,"cut":true})"}},
      {"a graphic control whose chain is cut",
       std::move(test::plain_start().raw({0x21, 0xF9, 4, 0, 10, 0, 0, 2, 'a'}).bytes()),
       {kStart + R"("graphic_control","block_size":4,"disposal":0,"delay":10,)"
                 R"("transparent_index":null,"user_input":false,"length":9,"cut":true})",
        R"("result":235})"}},
      {"a graphic control head too short for its fields",
       std::move(test::plain_start().raw({0x21, 0xF9, 2, 1, 2, 0}).trailer().bytes()),
       {kStart + R"("graphic_control","block_size":2,"length":6})"}},
      {"an image cut inside its descriptor",
       cut_after(std::move(test::plain_start().image(0, 0, 1, 1, 0)), 4),
       {kStart + R"("image","length":6,"cut":true})", R"("frames":0,)"}},
      // The cut sub-block's first code gives the image's one pixel, as decoders draw it.
      {"an image whose data are cut",
       cut_after(std::move(test::plain_start().image(0, 0, 1, 1, 0).raw({2}).sub_block(3)), 1),
       {R"("lzw_min_code_size":2,"data_length":0,"sub_blocks":0)" +
            shown_keys({1, 1}, {{{0, 0, 1, 1, 0}, 0, false, 0, false}})[0] +
            R"(,"length":10,"cut":true})",
        R"("block":"image_data","frame":1,"lzw_min_code_size":2,"data_length":0,"sub_blocks":0,)"
        R"("length":4,"cut":true})"}},
      {"an application head cut short",
       cut_after(std::move(test::plain_start().application_head("XMP Data", "XMP")), 5),
       {kStart + R"("application","length":9,"cut":true})", R"("result":244})"}},
      {"an application head too short for its fields, framed by its Block Size",
       std::move(test::plain_start()
                     .raw({0x21, 0xFF, 3, 1, 2, 3})
                     .sub_block(2)
                     .terminator()
                     .trailer()
                     .bytes()),
       {kStart + R"("application","block_size":3,"sub_blocks":1,"data_length":2,"length":10})",
        R"({"file":"in.gif","offset":23,"block":"trailer","length":1})"}},
      {"an application head cut before the last byte its Block Size counts",
       std::move(test::plain_start().raw({0x21, 0xFF, 3, 1, 2}).bytes()),
       {kStart + R"("application","length":5,"cut":true})", R"("result":244})"}},
      {"an extension of label 0x02 framed by its two sub-blocks",
       std::move(test::plain_start()
                     .raw({0x21, 0x02, 3, 1, 2, 3})
                     .sub_block(2)
                     .terminator()
                     .trailer()
                     .bytes()),
       {kStart + R"("extension","label":2,"length":10})", R"("trailer":true,"result":0})"}},
      {"a plain text head cut short",
       cut_after(std::move(test::plain_start().plain_text_head(0, 0, 1, 1, 1, 1, 1, 0)), 1),
       {kStart + R"("plain_text","length":14,"cut":true})", R"("result":240})"}},
      {"an introducer and nothing after it",
       std::move(test::plain_start().raw({0x21}).bytes()),
       {kStart + R"("extension","length":1,"cut":true})"}},
      {"a byte that begins no block, and all after it",
       std::move(test::plain_start().raw({0x99, 0x2C, 0x21}).bytes()),
       {kStart + R"("unexpected","length":3})", R"("trailer":false,"result":248})"}},
      {"a loop extension whose sub-block is not a loop's",
       std::move(test::plain_start()
                     .application_head("NETSCAPE", "2.0")
                     .raw({3, 2, 5, 0})
                     .terminator()
                     .bytes()),
       {R"("auth_code":"2.0","sub_blocks":1,"data_length":3,"loop_count":null,"length":19})",
        R"("loop_count":null,"trailer":false)"}},
      {"the last graphic control before an image counts, none after the last image",
       std::move(test::plain_start()
                     .graphic_control(0, 100, 0)
                     .graphic_control(0, 30, 0)
                     .image(0, 0, 1, 1, 0)
                     .raw({2})
                     .terminator()
                     .graphic_control(0, 500, 0)
                     .bytes()),
       {R"("frames":1,"duration":30,)"}},
      {"frames shown: a short frame ends those of a profile that drops it, with all after it",
       std::move(test::plain_start()
                     .graphic_control(0, 1, 0)
                     .image(0, 0, 1, 1, 0)
                     .raw({2, 2, 0x44, 0x01, 0})
                     .graphic_control(0, 20, 0)
                     .image(0, 0, 1, 1, 0)
                     .raw({2})
                     .terminator()
                     .graphic_control(0, 30, 0)
                     .image(0, 0, 1, 1, 0)
                     .raw({2, 2, 0x44, 0x01, 0})
                     .bytes()),
       {three[0] + R"(,"length":10})", three[2] + R"(,"length":10})",
        R"("duration":51)" + three[3]}},
      {"the first loop count counts",
       std::move(test::plain_start().netscape_loop(3).netscape_loop(0).bytes()),
       {R"("loop_count":3,"trailer":false)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string json = json_of(c.gif);
    const std::vector<std::string> lines = lines_of(json);
    // EXPECT rather than ASSERT, so one run reports every missing part of every case, each with
    // the full listing to compare.
    for (const std::string& want : c.want) {
      bool found = false;
      for (const std::string& line : lines) found = found || line.find(want) != std::string::npos;
      EXPECT_TRUE(found) << "no line holds " << want << " in\n" << json;
    }
  }
}

TEST(JsonListing, ErrorObjectsAndNamesAsJsonStrings) {
  gifstream::MemorySink sink;
  {
    textout::TextOut out(sink);
    JsonListing listing(out);
    // error() is called without begin_file() and without an offset, so its object has no "offset"
    // key. In the literal, the full stop ends the hex escape; a hex digit there would be taken
    // into it.
    listing.error("a\"b\xff.gif", "No such file or directory", kNoInput);
    listing.begin_file("c\n\xfe.gif");
    // Reading fails here after begin_file() but before any block was reported, so no block object
    // precedes the error and its "offset" is 0.
    listing.end_file_with_error("Is a directory", kInputReadFailed);
  }
  EXPECT_EQ(
      "{\"file\":\"a\\\"b\\udcff.gif\",\"file_hex\":\"612262FF2E676966\",\"error\":\"No such file "
      "or directory\",\"result\":254}\n"
      "{\"file\":\"c\\n\\udcfe.gif\",\"file_hex\":\"630AFE2E676966\",\"error\":\"Is a "
      "directory\",\"offset\":0,\"result\":238}\n",
      test::as_text(sink.bytes()));
}

// Many files and lists of names, one run: an unreadable file is one object and the run goes on.
TEST(JsonRun, ListsNamesAndListsInOrderAndGoesOnPastUnreadableFiles) {
  test_kit::TempDir dir;
  const Bytes gif = std::move(test::plain_start().trailer().bytes());
  test_kit::write_file(dir / "a.gif", gif);
  test_kit::write_file(dir / "b.gif", gif);
  // No line feed after the last name; empty lines are passed over.
  test_kit::write_file(dir / "list", (dir / "b.gif").string() + "\n\n" +
                                         (dir / "missing.gif").string() + "\n" +
                                         (dir / "a.gif").string());
  const std::string a = (dir / "a.gif").string(), list = (dir / "list").string();
  // The words are views, so the strings `a` and `list` and the path in `dir` must outlive the run.
  // The folder stands last as a name that exists but cannot be read as a file.
  const std::vector<std::string_view> words = {"quessa",       "--json", a,
                                               "--files-from", list,     dir.path.c_str()};
  gifstream::MemorySink out, err;
  EXPECT_EQ(kInputReadFailed, run(words, out, err)) << "the first failure: the folder";
  // Each file's last object: its name, less the folder, and whether it is an error.
  std::vector<std::string> order;
  const std::string folder = dir.path.string();
  for (const std::string& line : lines_of(test::as_text(out.bytes()))) {
    const bool error = line.find("\"error\":") != std::string::npos;
    // Block objects are passed over. A file's listing ends either in a summary or in an error
    // object, so exactly one line per file is left.
    if (!error && line.find("\"summary\":true") == std::string::npos) continue;
    // What follows the folder's path, up to the closing quote, is the file's short name. For the
    // folder itself nothing follows, which gives the entry " error".
    const std::size_t begin = line.find(folder) + folder.size();
    order.push_back(line.substr(begin, line.find('"', begin) - begin) + (error ? " error" : ""));
  }
  // Names on the command line come first, the folder among them, and the list's names after them,
  // although --files-from stands between the two. a.gif is named in both places and is listed
  // twice.
  const std::vector<std::string> want = {"/a.gif", " error", "/b.gif", "/missing.gif error",
                                         "/a.gif"};
  EXPECT_EQ(want, order);
  EXPECT_NE(std::string::npos, test::as_text(err.bytes()).find("missing.gif"));
}

// A list of NUL-ended names takes a name with a line feed, for --check as for --json.
TEST(JsonRun, NulEndedListsFeedCheckAndJson) {
  test_kit::TempDir dir;
  const Bytes gif = std::move(test::plain_start().trailer().bytes());
  const std::string odd = (dir / "two\nlines.gif").string();
  test_kit::write_file(odd, gif);
  // The fixture ends in the one-byte trailer, so dropping its last byte gives a file that can be
  // read but draws the "no-trailer" finding.
  test_kit::write_file(dir / "cut.gif", Bytes(gif.begin(), gif.end() - 1));  // no Trailer
  // The NUL bytes are made with a count because a "\0" literal would be appended as an empty
  // string. The two in a row leave an empty name between them, which must not count as a file, and
  // the last name ends without a NUL.
  test_kit::write_file(dir / "list", odd + std::string(1, '\0') + (dir / "cut.gif").string() +
                                         std::string(2, '\0') + "missing.gif");
  const std::string list = (dir / "list").string();
  struct Case {
    std::vector<std::string_view> words;
    int want;
    std::vector<std::string> out_has;  // in this order
  };
  const Case cases[] = {
      {{"--check", "--files-from", list, "-0"}, kCheckUnreadable, {"cut.gif:", "no-trailer"}},
      {{"--json", "--files-from", list, "--null"},
       kNoInput,
       {"two\\nlines.gif\",\"offset\":0", "cut.gif", "\"missing.gif\",\"error\""}},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> words = c.words;
    // The word in front stands for the program's name, as in argv. The words are copied first
    // because the cases are const.
    words.insert(words.begin(), "quessa");
    gifstream::MemorySink out, err;
    EXPECT_EQ(c.want, run(words, out, err));
    const std::string text = test::as_text(out.bytes());
    std::size_t at = 0;
    for (const std::string& want : c.out_has) {
      // Each search starts where the one before it matched, which is what checks the order. After
      // a miss `at` is npos, so the later parts of that case fail as well.
      at = text.find(want, at);
      EXPECT_NE(std::string::npos, at) << want << " in order in\n" << text;
    }
    // Had the list been split at the line feed, "lines.gif" would have been looked for as a file
    // of its own and named in an error.
    EXPECT_EQ(std::string::npos, test::as_text(err.bytes()).find("lines.gif"));
    EXPECT_NE(std::string::npos, test::as_text(err.bytes()).find("missing.gif"));
  }
}

// A usage error of --json is one line on standard error and no object.
TEST(JsonRun, UsageErrorsWriteNoObject) {
  struct Usage {
    std::vector<std::string_view> words;
    int want;
    // Compared with the whole of standard error, line feed included, so a second message or a
    // usage text after it would fail the case.
    std::string_view err;
  };
  const Usage cases[] = {
      {{"--json"}, kUsageError, "quessa: --json needs files, or --files-from LIST\n"},
      {{"--json", "--files-from"},
       kUsageError,
       "quessa: --files-from needs a list, or - for standard input\n"},
      {{"--json", "--frobnicate", "a.gif"}, kUsageError, "quessa: unknown option --frobnicate\n"},
      {{"--json", "-1", "a.gif"}, kUsageError, "quessa: --json takes no option letter but Q\n"},
  };
  for (const Usage& c : cases) {
    std::vector<std::string_view> words = c.words;
    words.insert(words.begin(), "quessa");
    gifstream::MemorySink out, err;
    EXPECT_EQ(c.want, run(words, out, err));
    EXPECT_EQ("", test::as_text(out.bytes()));
    EXPECT_EQ(c.err, test::as_text(err.bytes()));
  }
}

}  // namespace
}  // namespace inspector

namespace inspector {
namespace {

// The objects of one file walked with the checker beside the listing, as --json --check runs.
std::vector<std::string> checked_json_of(const Bytes& gif) {
  gifstream::MemorySource source(gif);
  gifstream::MemorySink sink;
  {
    textout::TextOut out(sink);
    JsonListing listing(out);
    listing.begin_file("in.gif", true);
    // The listing is used in two roles: it gets the blocks through the tee, and the checker's
    // findings as a FindingSink. It must therefore outlive the checker, which the order of
    // declaration sees to.
    WalkChecker checker(listing);
    TeeListing both(listing, checker.listing());
    Options options;
    options.read_to_end = true;
    WalkEnd end;
    const Result r = inspect(source, both, nullptr, options, "in.gif", &end);
    // The checker finishes before end_file(), since findings it makes at the end must come before
    // the summary, which counts them and is the file's last object.
    checker.finish(r, end);
    listing.end_file(r);
  }
  return lines_of(test::as_text(sink.bytes()));
}

// The index of the one line that holds `what`; -1 when none does.
long line_with(const std::vector<std::string>& lines, std::string_view what) {
  long found = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(what) == std::string::npos) continue;
    // EXPECT does not stop the helper: with two matches it records the failure and returns the
    // later one, and with none it returns -1. Callers should pass text that only one line can
    // hold.
    EXPECT_EQ(-1, found) << "two lines hold " << what;
    found = static_cast<long>(i);
  }
  EXPECT_NE(-1, found) << "no line holds " << what;
  return found;
}

TEST(JsonListing, FindingsFollowTheObjectOfTheirBlock) {
  Gif gif;
  // 0x80 declares the smallest table, 2 entries or 6 bytes, so the header, screen and table end at
  // 6 + 7 + 6 = 19. The graphic control's 8 bytes then put the image at 27.
  gif.header().screen(1, 1, 0x80).color_table(2);  // .. 19
  gif.graphic_control(0x14, 10, 0);                // disposal 5: its packed byte is at 22
  // Outside the screen, at 27; its data are clear, 0, 0, end.
  gif.image(0, 0, 2, 1, 0).raw({2, 2, 0x04, 0x0A}).terminator().trailer();
  // One byte after the trailer gives both the "unexpected" object and the finding "after-trailer"
  // that must follow it.
  gif.text("x");
  const std::vector<std::string> lines = checked_json_of(gif.bytes());
  const long control = line_with(lines, R"("block":"graphic_control")");
  const long disposal = line_with(
      lines, R"({"file":"in.gif","offset":22,"finding":"disposal","severity":"warning",)");
  const long image = line_with(lines, R"("block":"image")");
  const long data = line_with(lines, R"("block":"image_data")");
  const long outside = line_with(lines, R"("finding":"outside-screen")");
  const long rest = line_with(lines, R"("block":"unexpected")");
  const long after = line_with(lines, R"("finding":"after-trailer")");
  EXPECT_EQ(control + 1, disposal);  // the graphic control is held until the image begins
  EXPECT_LT(disposal, image);
  // After the descriptor's object, though found before the image's data were read.
  EXPECT_LT(image, outside);
  // The image object covers only its 10 descriptor bytes, from 27 to 37. A finding placed in them
  // belongs between that object and the one for the data, although both are written only when the
  // data are over.
  EXPECT_LT(outside, data);
  EXPECT_EQ(rest + 1, after);
  // The three findings looked up above are all there are: 2 warnings and 1 note. They leave
  // "result" at 0, since it tells how the walk ended and not what the checker found.
  EXPECT_NE(std::string::npos,
            lines.back().find(R"("errors":0,"warnings":2,"notes":1,"result":0})"))
      << lines.back();
}

TEST(JsonListing, AFindingInsideATextWaitsForTheTextObjectToEnd) {
  Gif gif;
  // The comment takes 2 head bytes, 3 for "hi", 6 for "there" and a terminator: 12 bytes from
  // offset 13. Its finding has that same offset and is due before the text is complete.
  gif.header("GIF87a").screen(1, 1, 0).comment({"hi", "there"}).trailer();  // 87a: no extensions
  const std::vector<std::string> lines = checked_json_of(gif.bytes());
  const long comment = line_with(
      lines,
      R"({"file":"in.gif","offset":13,"block":"comment","text":"hithere","utf8":true,"length":12})");
  EXPECT_EQ(comment + 1, line_with(lines, R"("offset":13,"finding":"version-mismatch")"));
}

}  // namespace
}  // namespace inspector

namespace inspector {
namespace {

// Findings held back for a block still open are written once there are too many of them, and
// only between objects: never inside a text being written.
TEST(JsonListing, HeldFindingsAreBoundedAndNeverSplitAnObject) {
  gifstream::MemorySink sink;
  // 4096 + 10 = 4106 findings in each of the two loops, enough to go past the bound each time.
  const std::size_t many = JsonListing::kMaxHeldFindings + 10;
  {
    textout::TextOut out(sink);
    JsonListing listing(out);
    // No walk runs here: the listing's calls are made by hand. No call before image_start()
    // reports any bytes, so the image begins at offset 0, where the findings lie too.
    listing.begin_file("in.gif", true);
    listing.image_start();  // held until its data end, with the findings in it
    for (std::size_t i = 0; i < many; ++i)
      listing.finding({.offset = 0, .severity = Severity::kWarning, .name = "n", .message = "m"});
    listing.raster_end(false);
    listing.comment_head();  // a text object open: the findings wait for it to end
    for (std::size_t i = 0; i < many; ++i)
      listing.finding({.offset = 0, .severity = Severity::kNote, .name = "n", .message = "m"});
    // A sub-block is passed with its size byte in front, so {1, 'x'} is the one-character text
    // "x".
    listing.text_sub_block(std::vector<std::uint8_t>{1, 'x'});
    listing.extension_end(true);
    listing.end_file(kOk);
  }
  const std::vector<std::string> lines = lines_of(test::as_text(sink.bytes()));
  std::size_t findings = 0;
  for (const std::string& line : lines) {
    if (line.find(R"("finding":"n")") != std::string::npos) {
      // A finding must be an object of its own, with "finding" right after "file" and "offset".
      // One written into the open text would share the comment's line, hold the same key and fail
      // here.
      EXPECT_TRUE(line.starts_with(R"({"file":"in.gif","offset":0,"finding":"n",)")) << line;
      ++findings;
    } else {
      EXPECT_TRUE(line.starts_with(R"({"file":"in.gif",)") && line.ends_with("}")) << line;
    }
  }
  // 2 * 4106 = 8212: being held back or written early neither loses a finding nor writes one
  // twice.
  EXPECT_EQ(2 * many, findings);
  // Past the bound the held findings went out at once, before the image; the comment's waited.
  EXPECT_EQ(JsonListing::kMaxHeldFindings + 2,
            static_cast<std::size_t>(line_with(lines, R"("text":"x")")));
}

}  // namespace
}  // namespace inspector
