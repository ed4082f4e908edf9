#include "inspector/checker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gifstream/compositor.h"
#include "gifstream/lzw_encoder.h"
#include "gifstream/profile_rules.h"
#include "inspector/check_compare.h"
#include "inspector/frame_listing.h"
#include "inspector/test_gif.h"

namespace inspector {
namespace {

using test::Bytes;
using test::Gif;

// The text form of every finding of a check.
struct Checked {
  Result result;  // of the run
  std::string lines;
};

class TextSink final : public FindingSink {
 public:
  explicit TextSink(textout::TextOut& out) : out_(out) {}
  void finding(const Finding& f) override {
    // A finding under a name that find_check() does not know fails the test, even where the
    // printed line would match.
    EXPECT_NE(nullptr, find_check(f.name)) << f.name;
    put_finding(out_, "in.gif", f);
  }

 private:
  textout::TextOut& out_;
};

// again: the input can be read a second time, as a file can and a pipe cannot.
Checked check_bytes(const Bytes& gif, std::size_t chunk = 0, bool again = true) {
  gifstream::MemorySource source(gif, chunk);
  std::optional<gifstream::MemorySource> second;
  const ReadAgain read_again = [&]() -> gifstream::ByteSource* {
    second.emplace(gif, chunk);
    return &*second;
  };
  gifstream::MemorySink out;
  Result r;
  {
    textout::TextOut text(out);
    TextSink sink(text);
    r = check_stream(source, sink, again ? read_again : ReadAgain{});
  }
  return {r, test::as_text(out.bytes())};
}

// The lines of one check, and those of all the others.
std::string lines_of(const std::string& lines, std::string_view name, bool wanted = true) {
  std::string kept;
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t end = lines.find('\n', at) + 1;
    const std::string_view line(lines.data() + at, end - at);
    if (line.ends_with(" [" + std::string(name) + "]\n") == wanted) kept += line;
    at = end;
  }
  return kept;
}

// A screen of 1 x 1 with a Global Color Table of two entries: 19 bytes.
Gif start(std::string_view version = "GIF89a") {
  // The chained calls return a reference to the temporary builder, so std::move lets the result
  // take over its contents instead of copying them. The packed byte 0x80 declares a table of two
  // entries: 6 bytes of Header, 7 of screen and 6 of colors make the 19.
  return std::move(Gif().header(version).screen(1, 1, 0x80).color_table(2));
}
// One pixel of index 0 with code size 2: clear, 0, end. 15 bytes.
Gif& pixel(Gif& g) { return g.image(0, 0, 1, 1, 0x00).raw({0x02, 0x02, 0x44, 0x01, 0x00}); }
Bytes bytes_of(const Gif& g) { return g.bytes(); }

struct Case {
  const char* name;
  Bytes gif;
  // The comparison is exact, so a finding too many fails a case just as a missing one does.
  std::string want;  // every line, in order; "" for a clean file
};

// Joins the parts without anything between them: after kStart a block begins at 19, and after
// kStart and kPixel at 34.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
Bytes raw(std::initializer_list<int> bytes) { return Gif().raw(bytes).bytes(); }
Bytes text(std::string_view s) { return Gif().text(s).bytes(); }
// The whole block takes 8 bytes: three of head, four of fields and the terminator. A block behind
// one at 19 therefore begins at 27.
Bytes gce(std::uint8_t packed, std::uint16_t delay, std::uint8_t index) {
  return Gif().graphic_control(packed, delay, index).bytes();
}

const Bytes kStart = bytes_of(start());
// The data bytes 0x44 0x01, read three bits at a time from the low end, give 4, 0 and 5: clear,
// the pixel, end.
const Bytes kPixel = [] {
  Gif g;
  pixel(g);
  return g.bytes();
}();
const Bytes kTrailer = raw({0x3B});
// A head of 14 bytes, a sub-block of 4 and the terminator make 19, so a second loop after one at
// 19 begins at 38.
const Bytes kLoop = Gif().netscape_loop(0).bytes();

std::vector<Case> structure_cases() {
  return {
      {"a clean file", cat({kStart, kPixel, kTrailer}), ""},
      {"no GIF signature", text("XIF89a"),
       "in.gif:0: error: the file begins with \"XIF\", not with the signature \"GIF\" "
       "[not-gif]\n"},
      // As the walk takes it, and the JSON listing beside it: not as a GIF.
      {"an unknown version is checked no further",
       cat({text("GIF8\x01z"), raw({0, 0, 0, 0, 0x80, 0, 0}), raw({0, 0, 0, 0, 0, 0}), kPixel}),
       "in.gif:3: error: \"8\\x01z\" is neither version 87a nor 89a [unknown-version]\n"},
      {"cut in the Header", text("GIF8"),
       "in.gif:0: error: the file ends at byte 4 inside the Header [truncated]\n"},
      {"cut in the screen", cat({text("GIF89a"), raw({1, 0, 1})}),
       "in.gif:6: error: the file ends at byte 9 inside the Logical Screen Descriptor "
       "[truncated]\n"},
      {"cut in the global table", bytes_of(Gif().header().screen(1, 1, 0x81).color_table(2)),
       "in.gif:13: error: the file ends at byte 19 inside the Global Color Table, after 2 of its "
       "4 entries [truncated]\n"},
      {"cut inside an entry of the global table",
       bytes_of(Gif().header().screen(1, 1, 0x81).color_table(2).raw({1})),
       "in.gif:13: error: the file ends at byte 20 inside the Global Color Table, after 2 of its "
       "4 entries [truncated]\n"},
      {"no global table at all", bytes_of(Gif().header().screen(1, 1, 0x80)),
       "in.gif:13: error: the file ends at byte 13 inside the Global Color Table, after 0 of its "
       "2 entries [truncated]\n"},
      {"cut in the Image Descriptor", cat({kStart, raw({0x2C, 0, 0, 0})}),
       "in.gif:19: error: the file ends at byte 23 inside the Image Descriptor that begins at "
       "byte 19 [truncated]\n"},
      {"cut in a local table",
       cat({kStart, bytes_of(Gif().image(0, 0, 1, 1, 0x81).color_table(3))}),
       "in.gif:29: error: the file ends at byte 38 inside the Local Color Table, after 3 of its 4 "
       "entries [truncated]\n"},
      {"cut before the code size", cat({kStart, bytes_of(Gif().image(0, 0, 1, 1, 0))}),
       "in.gif:19: error: the file ends at byte 29 inside the image that begins at byte 19, "
       "before its LZW minimum code size [truncated]\n"},
      {"cut in the image data",
       cat({kStart, bytes_of(Gif().image(0, 0, 1, 1, 0).raw({2, 2, 0x44}))}),
       "in.gif:19: error: the file ends at byte 32 inside the image data of the image that "
       "begins at byte 19 [truncated]\n"},
      {"cut before a label", cat({kStart, raw({0x21})}),
       "in.gif:19: error: the file ends at byte 20 inside the extension that begins at byte 19, "
       "before its label [truncated]\n"},
      {"cut in an application head", cat({kStart, raw({0x21, 0xFF, 0x0B}), text("NET")}),
       "in.gif:19: error: the file ends at byte 25 inside the head of the extension that begins "
       "at byte 19 [truncated]\n"},
      {"cut in a graphic control block", cat({kStart, raw({0x21, 0xF9, 0x04, 0x00})}),
       "in.gif:19: error: the file ends at byte 23 inside the Graphic Control Extension that "
       "begins at byte 19 [truncated]\n"},
      {"cut in a plain text head", cat({kStart, raw({0x21, 0x01, 0x0C, 0x00})}),
       "in.gif:19: error: the file ends at byte 23 inside the head of the Plain Text Extension "
       "that begins at byte 19 [truncated]\n"},
      {"cut in a comment", cat({kStart, raw({0x21, 0xFE, 0x05}), text("ab")}),
       "in.gif:19: error: the file ends at byte 24 inside the sub-blocks of the extension that "
       "begins at byte 19 [truncated]\n"},
      {"a byte of no block", cat({kStart, kPixel, raw({0x63, 0x2C}), kTrailer}),
       "in.gif:34: error: byte 0x63 begins no block [unknown-block]\n"},
      {"no Trailer", cat({kStart, kPixel}),
       "in.gif:34: warning: the file ends at byte 34 with no Trailer [no-trailer]\n"},
      {"bytes after the Trailer", cat({kStart, kPixel, kTrailer, text("abc")}),
       "in.gif:35: note: 3 bytes follow the Trailer [after-trailer]\n"},
      {"one byte after the Trailer", cat({kStart, kPixel, kTrailer, kTrailer}),
       "in.gif:35: note: 1 byte follows the Trailer [after-trailer]\n"},
  };
}

std::vector<Case> block_cases() {
  gifstream::PlainTextExtensionHead text_head;
  text_head.block_size = 13;
  return {
      {"graphic control Block Size",
       cat({kStart, raw({0x21, 0xF9, 0x05, 0, 0, 0, 0, 0, 0}), kPixel, kTrailer}),
       "in.gif:21: warning: the Block Size of the Graphic Control Extension is 5, not 4 "
       "[block-size]\n"},
      {"a graphic control head too short for its fields",
       cat({kStart, raw({0x21, 0xF9, 0x02, 0, 0, 0}), kPixel, kTrailer}),
       "in.gif:21: warning: the Block Size of the Graphic Control Extension is 2, not 4 "
       "[block-size]\n"},
      {"a graphic control chain cut", cat({kStart, raw({0x21, 0xF9, 4, 0, 0, 0, 0, 5, 'a'})}),
       "in.gif:19: error: the file ends at byte 28 inside the block that begins at byte 19 "
       "[truncated]\n"},
      {"plain text Block Size",
       cat({kStart, Gif().raw(text_head.encode()).raw({0}).terminator().bytes(), kPixel, kTrailer}),
       "in.gif:21: warning: the Block Size of the Plain Text Extension is 13, not 12 "
       "[block-size]\n"},
      {"application Block Size",
       cat({kStart, raw({0x21, 0xFF, 10}), text("XMP DataXM"), raw({0}), kPixel, kTrailer}),
       "in.gif:21: warning: the Block Size of the Application Extension is 10, not 11 "
       "[block-size]\n"},
      // Every head is framed by its Block Size, however short or long, as decoders read it.
      {"an application head of 3 bytes, then a sub-block",
       cat({kStart, raw({0x21, 0xFF, 3}), text("abc"), raw({2}), text("de"), raw({0}), kPixel,
            kTrailer}),
       "in.gif:21: warning: the Block Size of the Application Extension is 3, not 11 "
       "[block-size]\n"},
      {"an application head of 20 bytes",
       cat({kStart, raw({0x21, 0xFF, 20}), text("ABCDEFGH123456789012"), raw({0}), kPixel,
            kTrailer}),
       "in.gif:21: warning: the Block Size of the Application Extension is 20, not 11 "
       "[block-size]\n"},
      // Block Size 0 makes the head a terminator: some decoders end the extension there,
      // others (and the walk) read on to the next; here the sub-block 02 61 62 and its 00.
      {"an application head of Block Size 0",
       cat({kStart, raw({0x21, 0xFF, 0, 2, 'a', 'b', 0}), kPixel, kTrailer}),
       "in.gif:21: error: the Block Size of the Application Extension is 0: some decoders end it "
       "there, others read on to the next Block Terminator [ambiguous-end]\n"},
      {"a graphic control head of Block Size 0",
       cat({kStart, raw({0x21, 0xF9, 0, 2, 'a', 'b', 0}), kPixel, kTrailer}),
       "in.gif:21: error: the Block Size of the Graphic Control Extension is 0: some decoders "
       "end it there, others read on to the next Block Terminator [ambiguous-end]\n"},
      {"an extension of label 0x02 with a head of Block Size 0",
       cat({kStart, raw({0x21, 0x02, 0, 0}), kPixel, kTrailer}),
       "in.gif:19: note: an extension of label 0x02, which decoders do not know and pass over "
       "[unknown-extension]\n"
       "in.gif:21: error: the Block Size of the extension is 0: some decoders end it there, "
       "others read on to the next Block Terminator [ambiguous-end]\n"},
      {"no color table", cat({bytes_of(Gif().header().screen(1, 1, 0)), kPixel, kTrailer}),
       "in.gif:13: warning: the image has neither a Local nor a Global Color Table "
       "[no-color-table]\n"},
      {"a local table serves",
       cat({bytes_of(Gif()
                         .header()
                         .screen(1, 1, 0)
                         .image(0, 0, 1, 1, 0x80)
                         .color_table(2)
                         .raw({2, 2, 0x44, 1, 0})),
            kTrailer}),
       ""},
      {"outside the screen",
       cat({kStart, bytes_of(Gif().image(1, 0, 1, 1, 0).raw({2, 2, 0x44, 1, 0})), kTrailer}),
       "in.gif:19: warning: the image of 1 x 1 at (1, 0) reaches outside the logical screen of "
       "1 x 1 [outside-screen]\n"},
      {"an empty screen",
       cat({bytes_of(Gif().header().screen(0, 0, 0x80).color_table(2)), kTrailer}),
       "in.gif:6: warning: the logical screen is 0 x 0 [empty-screen]\n"
       "in.gif:19: warning: the file holds no image [no-image]\n"},
      {"a background beyond the table",
       cat({bytes_of(Gif().header().screen(1, 1, 0x80, 2).color_table(2)), kPixel, kTrailer}),
       "in.gif:11: warning: the background index 2 lies beyond the 2 entries of the Global Color "
       "Table [background-index]\n"},
      {"two graphic control blocks", cat({kStart, gce(0, 0, 0), gce(0, 0, 0), kPixel, kTrailer}),
       "in.gif:27: warning: a second Graphic Control Extension before one image; the first is at "
       "byte 19 [graphic-control-twice]\n"},
      {"graphic control for no image", cat({kStart, kPixel, gce(0, 0, 0), kTrailer}),
       "in.gif:34: note: a Graphic Control Extension with no image after it "
       "[graphic-control-unused]\n"},
      {"graphic control for plain text",
       cat({kStart, gce(0, 0, 0),
            Gif().plain_text_head(0, 0, 8, 8, 8, 8, 1, 0).terminator().bytes(), kPixel, kTrailer}),
       ""},
      {"disposal method 5", cat({kStart, gce(5 << 2, 0, 0), kPixel, kTrailer}),
       "in.gif:22: warning: disposal method 5 is undefined [disposal]\n"},
      {"disposal method 3", cat({kStart, gce(3 << 2, 0, 0), kPixel, kTrailer}), ""},
      // In the order of their offsets, though the index is told only once the image is read.
      {"a transparent index and a disposal method",
       cat({kStart, gce((5 << 2) | 1, 0, 2), kPixel, kTrailer}),
       "in.gif:19: note: the transparent index 2 lies beyond the 2 entries of the color table in "
       "use [transparent-index]\n"
       "in.gif:22: warning: disposal method 5 is undefined [disposal]\n"},
      {"a second graphic control block of a wrong Block Size",
       cat({kStart, gce(0, 0, 0), raw({0x21, 0xF9, 0x05, 0, 0, 0, 0, 0, 0}), kPixel, kTrailer}),
       "in.gif:27: warning: a second Graphic Control Extension before one image; the first is at "
       "byte 19 [graphic-control-twice]\n"
       "in.gif:29: warning: the Block Size of the Graphic Control Extension is 5, not 4 "
       "[block-size]\n"},
      {"transparent index beyond the table", cat({kStart, gce(1, 0, 2), kPixel, kTrailer}),
       "in.gif:19: note: the transparent index 2 lies beyond the 2 entries of the color table in "
       "use [transparent-index]\n"},
      {"transparent index, flag clear", cat({kStart, gce(0, 0, 9), kPixel, kTrailer}), ""},
      {"two loop extensions", cat({kStart, kLoop, kLoop, kPixel, kTrailer}),
       "in.gif:38: warning: a second loop extension; the first is at byte 19 [loop-twice]\n"},
      {"a loop sub-block of 2 bytes",
       cat({kStart, Gif().application_head("NETSCAPE", "2.0").raw({2, 1, 0}).terminator().bytes(),
            kPixel, kTrailer}),
       "in.gif:33: warning: the loop sub-block holds 2 data bytes and id 1, not 3 bytes and id 1 "
       "[loop-malformed]\n"},
      {"a loop head with no sub-block",
       cat({kStart, Gif().application_head("NETSCAPE", "2.0").terminator().bytes(), kPixel,
            kTrailer}),
       "in.gif:33: error: the looping Application Extension before the first image ends where "
       "its loop sub-block should be; some decoders end it there, others read on to the next "
       "Block Terminator [ambiguous-end]\n"},
      {"a loop head with no sub-block after the first image",
       cat({kStart, kPixel, Gif().application_head("NETSCAPE", "2.0").terminator().bytes(), kPixel,
            kTrailer}),
       "in.gif:48: warning: the loop sub-block holds 0 data bytes and id 0, not 3 bytes and id 1 "
       "[loop-malformed]\n"},
      {"a buffering sub-block is no loop",
       cat({kStart,
            Gif().application_head("NETSCAPE", "2.0").raw({5, 2, 0, 0, 1, 0}).terminator().bytes(),
            kLoop, kPixel, kTrailer}),
       ""},
      {"an application of its own",
       cat({kStart, Gif().application_head("ABCDEFGH", "123").terminator().bytes(), kPixel,
            kTrailer}),
       ""},
      {"an extension of label 0x99",
       cat({kStart, raw({0x21, 0x99, 11}), text("ABCDEFGH123"), raw({0}), kPixel, kTrailer}),
       "in.gif:19: note: an extension of label 0x99, which decoders do not know and pass over "
       "[unknown-extension]\n"},
      {"an extension of label 0x02 and two sub-blocks",
       cat({kStart, raw({0x21, 0x02, 3}), text("abc"), raw({2}), text("de"), raw({0}), kPixel,
            kTrailer}),
       "in.gif:19: note: an extension of label 0x02, which decoders do not know and pass over "
       "[unknown-extension]\n"},
      {"extensions in 87a",
       cat({bytes_of(start("GIF87a")), Gif().comment({"a"}).comment({"b"}).bytes(), kPixel,
            kTrailer}),
       "in.gif:19: note: an extension in a file that says version 87a; extensions came with 89a "
       "[version-mismatch]\n"},
      {"a still image with delay 0", cat({kStart, gce(0, 0, 0), kPixel, kTrailer}), ""},
      {"frames of 0 and 1 hundredths",
       cat({kStart, gce(0, 5, 0), kPixel, gce(0, 0, 0), kPixel, gce(0, 1, 0), kPixel, kTrailer}),
       "in.gif:46: note: a frame delay of 0 hundredths of a second; browsers show the frame for 10 "
       "[short-delay]\n"
       "in.gif:69: note: a frame delay of 1 hundredths of a second; browsers show the frame for 10 "
       "[short-delay]\n"},
      {"a looping first frame of 0", cat({kStart, kLoop, gce(0, 0, 0), kPixel, kTrailer}),
       "in.gif:42: note: a frame delay of 0 hundredths of a second; browsers show the frame for 10 "
       "[short-delay]\n"},
  };
}

// Codes packed as a GIF encoder packs them: low bits first, the width growing as the table
// fills (and reset by a clear code). `at` receives each code's first data byte.
Bytes pack_codes(unsigned code_size, const std::vector<unsigned>& codes,
                 std::vector<std::size_t>* at = nullptr) {
  const unsigned clear = 1u << code_size;
  // The codes after clear and end are free for the table. With code size 2, clear is 4, end is 5,
  // the first free entry is 6 and codes start out 3 bits wide.
  unsigned width = code_size + 1, next = clear + 2;
  bool first = true;
  Bytes out;
  std::uint64_t bits = 0;
  unsigned count = 0;
  std::size_t bit_position = 0;
  for (unsigned code : codes) {
    // A code may straddle two bytes; the one that holds its lowest bit is recorded. At 3 bits
    // each, the third code begins at bit 6, still in byte 0, and the fourth at bit 9, in byte 1.
    if (at != nullptr) at->push_back(bit_position / 8);
    // Fewer than 8 bits are left over from the code before and a code has at most 12 here, so the
    // 64-bit buffer has ample room.
    bits |= std::uint64_t{code} << count;
    count += width;
    bit_position += width;
    while (count >= 8) {
      out.push_back(static_cast<std::uint8_t>(bits & 0xFF));
      bits >>= 8;
      count -= 8;
    }
    if (code == clear) {
      // The clear code itself has already gone out at the old width; the reset holds from the next
      // code on.
      width = code_size + 1;
      next = clear + 2;
      first = true;
    } else if (code != clear + 1) {
      // The first code after a clear has no code before it to extend and adds no entry. Each later
      // one adds one until the table holds 4096, after which `next` stands still.
      if (!first && next < 4096) {
        ++next;
        // With code size 2 the second code after the clear takes `next` from 6 to 7 and the third
        // to 8, which no longer fits 3 bits, so the fourth is written with 4. The width stops at
        // 12.
        if (next >= (1u << width) && width < 12) ++width;
      }
      first = false;
    }
  }
  // The last code rarely ends on a byte boundary; the bits above it are zero.
  if (count > 0) out.push_back(static_cast<std::uint8_t>(bits & 0xFF));
  return out;
}

// An image's data: the code size byte, the bytes in sub-blocks of up to 255, the terminator.
Bytes image_data(unsigned code_size, const Bytes& data) {
  Bytes out{static_cast<std::uint8_t>(code_size)};
  // Data of 600 bytes go out as sub-blocks of 255, 255 and 90. Empty data skip the loop and leave
  // the code size byte and the terminator.
  for (std::size_t i = 0; i < data.size(); i += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - i);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
               data.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  out.push_back(0);
  return out;
}

// The file offset of data byte `i` of an image whose data begin at `first` (its code size byte).
std::size_t data_byte_offset(std::size_t first, std::size_t i) { return first + 2 + i + i / 255; }

Bytes image(std::uint16_t width, std::uint16_t height, unsigned code_size,
            const std::vector<unsigned>& codes, Bytes extra = {}) {
  // The extra bytes join the packed codes before the division into sub-blocks, so they follow the
  // end code within the same chain.
  Bytes data = pack_codes(code_size, codes);
  data.insert(data.end(), extra.begin(), extra.end());
  return cat({bytes_of(Gif().image(0, 0, width, height, 0)), image_data(code_size, data)});
}

// The image data of `pixels` as the project's greedy encoder writes them, code size byte first.
Bytes encoded(unsigned code_size, const Bytes& pixels) {
  gifstream::MemorySink out;
  gifstream::LzwEncoder encoder(code_size, out);
  // The results are checked here because a failing encoder would otherwise show up as a puzzling
  // finding in the test that called it.
  EXPECT_EQ(gifstream::LzwEncodeResult::kOk, encoder.pixels(pixels));
  EXPECT_EQ(gifstream::LzwEncodeResult::kOk, encoder.finish());
  return out.bytes();
}

// The image is at 19 after the start; its code size byte at 29, its first data byte at 31.
std::vector<Case> raster_cases() {
  const Bytes start2 = bytes_of(Gif().header().screen(2, 1, 0x80).color_table(2));
  const Bytes wide_start = bytes_of(Gif().header().screen(4100, 1, 0x80).color_table(2));
  return {
      {"a code beyond the table", cat({start2, image(2, 1, 2, {4, 0, 7, 5}), kTrailer}),
       "in.gif:31: error: code 7 where the code table's next entry is 6: decoders stop here "
       "[bad-code]\n"},
      {"a code beyond the table once the image is full",
       cat({start2, image(1, 1, 2, {4, 0, 7, 5}), kTrailer}),
       "in.gif:31: warning: code 7 where the code table's next entry is 6, after the image's last "
       "pixel: decoders that stop there never read it [bad-code-past-image]\n"},
      {"fewer pixels", cat({start2, image(2, 1, 2, {4, 0, 5}), kTrailer}),
       "in.gif:31: error: the image data give 1 of the image's 2 pixels [too-few-pixels]\n"},
      {"more pixels", cat({start2, image(1, 1, 2, {4, 0, 1, 5}), kTrailer}),
       "in.gif:31: warning: the image data give more pixels than the image's 1 "
       "[too-many-pixels]\n"},
      {"no end code", cat({start2, image(1, 1, 2, {4, 0}), kTrailer}),
       "in.gif:32: warning: the image data end without an end code [no-end-code]\n"},
      {"data after the end code", cat({start2, image(1, 1, 2, {4, 0, 5}, {7, 7}), kTrailer}),
       "in.gif:33: note: 2 bytes of image data follow the end code [after-end-code]\n"},
      {"an index beyond the table", cat({start2, image(1, 1, 2, {4, 3, 5}), kTrailer}),
       "in.gif:30: warning: pixel indices reach 3, beyond the 2 entries of the color table in "
       "use [index-range]\n"},
      {"a code size of 9 still decodes", cat({start2, image(1, 1, 9, {512, 0, 513}), kTrailer}),
       "in.gif:29: error: the LZW minimum code size is 9, outside 2 to 8 [code-size]\n"},
      // Decoded with 2-bit codes, the data would give 2 of the 3 pixels.
      {"a code size of 1 is told once and not decoded",
       cat({bytes_of(Gif().header().screen(3, 1, 0x80).color_table(2)),
            image(3, 1, 1, {2, 1, 0, 3}), kTrailer}),
       "in.gif:29: error: the LZW minimum code size is 1, whose codes decoders do not read alike: "
       "the image data are not checked [code-size]\n"},
      {"no clear code first", cat({start2, image(2, 1, 2, {0, 1, 5}), kTrailer}),
       "in.gif:31: note: the image data begin without a clear code [no-leading-clear]\n"},
      {"image data of no sub-blocks",
       cat({start2, bytes_of(Gif().image(0, 0, 1, 1, 0)), raw({2, 0}), kTrailer}),
       "in.gif:30: warning: the image data end without an end code [no-end-code]\n"
       "in.gif:30: error: the image data give 0 of the image's 1 pixels [too-few-pixels]\n"},
      // The cut is told at the image, before the code that comes after it in the file.
      {"a bad code in a cut chain",
       cat({start2, bytes_of(Gif().image(0, 0, 2, 1, 0)), raw({2, 2}),
            pack_codes(2, {4, 0, 7, 5})}),
       "in.gif:19: error: the file ends at byte 33 inside the image data of the image that "
       "begins at byte 19 [truncated]\n"
       "in.gif:31: error: code 7 where the code table's next entry is 6: decoders stop here "
       "[bad-code]\n"},
      {"a code size of 12 is not decoded",
       cat({start2, bytes_of(Gif().image(0, 0, 1, 1, 0)), raw({12, 1, 0xFF, 0}), kTrailer}),
       "in.gif:29: error: the LZW minimum code size is 12, outside 2 to 8 [code-size]\n"},
      // Code 6 is a string of two pixels in the first image, and one pixel in the second.
      {"a pixel code where an image of a smaller code size had a string",
       cat({start2, image(2, 1, 2, {4, 0, 0, 5}), bytes_of(Gif().image(0, 0, 2, 1, 0x82)),
            Gif().color_table(8).bytes(), image_data(8, pack_codes(8, {256, 6, 257})), kTrailer}),
       "in.gif:72: error: the image data give 1 of the image's 2 pixels [too-few-pixels]\n"},
      {"a pixel code where an image of a smaller code size had a longer string",
       cat({start2, image(2, 1, 2, {4, 0, 0, 5}), bytes_of(Gif().image(0, 0, 1, 1, 0x82)),
            Gif().color_table(8).bytes(), image_data(8, pack_codes(8, {256, 6, 257})), kTrailer}),
       ""},
      {"an empty image", cat({start2, image(0, 1, 2, {4, 5}), kTrailer}),
       "in.gif:19: error: the image is 0 x 1 [empty-image]\n"},
      {"a cut chain tells only its cut",
       cat({start2, bytes_of(Gif().image(0, 0, 2, 1, 0)), raw({2, 5, 0x04})}),
       "in.gif:19: error: the file ends at byte 32 inside the image data of the image that "
       "begins at byte 19 [truncated]\n"},
      // Told at its code, two sub-blocks on.
      {"a full table kept",
       [&] {
         std::vector<unsigned> codes{4};
         for (int i = 0; i < 4090 + 1; ++i) codes.push_back(0);  // fills the table
         codes.push_back(0);                                     // read while it is full
         codes.push_back(5);
         return cat({wide_start, image(4100, 1, 2, codes), kTrailer});
       }(),
       [&] {
         std::vector<unsigned> codes{4};
         for (int i = 0; i < 4090 + 1 + 1; ++i) codes.push_back(0);
         codes.push_back(5);
         std::vector<std::size_t> at;
         (void)pack_codes(2, codes, &at);
         return "in.gif:" + std::to_string(data_byte_offset(29, at[4092])) +
                ": note: code 0 is read while the code table is full and not cleared "
                "[table-full]\n"
                "in.gif:" +
                std::to_string(data_byte_offset(29, at.back())) +
                ": error: the image data give 4092 of the image's 4100 pixels "
                "[too-few-pixels]\n";
       }()},
  };
}

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
      const Checked got = check_bytes(c.gif, chunk);
      EXPECT_EQ(kOk, got.result);
      // How the profiles show a fixture is up to their values: decoders_cases() has its own.
      const bool decoders = c.want.find(" [decoders-differ]\n") != std::string::npos;
      EXPECT_EQ(c.want, decoders ? got.lines : lines_of(got.lines, "decoders-differ", false))
          << "read " << chunk << " bytes at a time";
    }
  }
}

TEST(Checker, ToldOfEveryStructuralFaultWhereItIs) { expect_cases(structure_cases()); }
TEST(Checker, ToldOfBlocksThatDecodersTakeDifferently) { expect_cases(block_cases()); }
TEST(Checker, DecodesEveryRasterAndTellsWhereItsCodesGoWrong) { expect_cases(raster_cases()); }

// No check goes without a fixture that shows its line.
TEST(Checker, EveryCheckHasAFixture) {
  std::string all;
  for (const auto& cases : {structure_cases(), block_cases(), raster_cases()}) {
    for (const Case& c : cases) all += c.want;
  }
  all += " [decoders-differ]\n";  // ToldWhereTheDecodersFirstDiffer
  for (const CheckInfo& c : kChecks) {
    EXPECT_NE(std::string::npos, all.find(" [" + std::string(c.name) + "]\n")) << c.name;
  }
}

// What a plain greedy encoder writes is clean, whatever the size, code size and pixels.
TEST(Checker, FindsNothingInWhatAGreedyEncoderWrites) {
  // A fixed seed gives the same pixels on each run, so a failure can be repeated.
  std::uint32_t seed = 7;
  const auto random = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so the top eight are used.
    // Their range of 0 to 255 covers the 256 indices of code size 8.
    return seed >> 24;
  };
  const std::uint16_t kSizes[][2] = {{1, 1}, {7, 3}, {100, 50}, {300, 200}};
  for (unsigned code_size = 2; code_size <= 8; ++code_size) {
    for (const auto& size : kSizes) {
      SCOPED_TRACE(testing::Message()
                   << "code size " << code_size << ", " << size[0] << " x " << size[1]);
      // One draw in four picks a new index and the others repeat the pixel before; where the first
      // pixel has nothing to repeat it is 0.
      Bytes pixels(std::size_t{size[0]} * size[1]);
      // Runs of a colour, as real images have, so that the table fills and is cleared.
      for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(random() % 4 == 0 ? random() % (1u << code_size)
                                                                : (i > 0 ? pixels[i - 1] : 0));
      // The size field holds one less than the power of two: for code size 2 the packed byte is
      // 0x81, a table of 4 entries. Every index the pixels can hold is then within the table, and
      // an index-range finding would be an error of the checker.
      const Bytes gif = cat(
          {bytes_of(Gif()
                        .header()
                        .screen(size[0], size[1], static_cast<std::uint8_t>(0x80 | (code_size - 1)))
                        .color_table(std::size_t{1} << code_size)
                        .image(0, 0, size[0], size[1], 0)),
           encoded(code_size, pixels), kTrailer});
      for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{7}})
        EXPECT_EQ("", check_bytes(gif, chunk).lines);
    }
  }
}

// A frame of the decoders-differ fixtures, drawn with code size 2 from a 4-entry table.
struct Frame {
  std::uint16_t left, top, width, height;
  Bytes pixels;
  std::uint8_t control = 0;  // the graphic control's packed byte
  std::uint16_t delay = 5;
  bool no_control = false;
};

struct Made {
  Bytes gif;
  std::vector<std::uint64_t> images;  // where each frame's image begins
};

// A screen of w x h, with a 4-entry Global Color Table and background 1 unless `no_table`.
Made made(std::uint16_t w, std::uint16_t h, const std::vector<Frame>& frames,
          bool no_table = false) {
  Gif g;
  g.header().screen(w, h, no_table ? 0 : 0x81, 1);
  if (!no_table) g.color_table(4);
  g.netscape_loop(0);
  Made m;
  for (const Frame& f : frames) {
    if (!f.no_control) g.graphic_control(f.control, f.delay, 0);
    m.images.push_back(g.size());
    g.image(f.left, f.top, f.width, f.height, 0).raw(encoded(2, f.pixels));
  }
  m.gif = g.trailer().bytes();
  return m;
}

// Each profile's frames, composited alone as --frames does.
struct Kept final : gifstream::FrameSink {
  bool frame(const gifstream::Frame& f) override {
    sizes.push_back({f.width, f.height});
    rgba.emplace_back(f.rgba.begin(), f.rgba.end());
    times.push_back(f.shown_for);
    return true;
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  std::vector<Bytes> rgba;
  std::vector<std::uint16_t> times;
};

// What the check is to say of the first difference between the profiles' frames, as the start
// of its message ("frame 2 pixel (1,0): "), with the frame it lies in; empty where they agree.
std::pair<std::string, std::size_t> first_difference(const Bytes& gif) {
  std::vector<Kept> kept(gifstream::kCompositorProfiles.size());
  for (std::size_t p = 0; p < kept.size(); ++p) {
    gifstream::MemorySource source(gif);
    gifstream::Compositor c(*gifstream::kCompositorProfiles[p], kept[p]);
    (void)compose(source, c);
  }
  std::size_t fewest = SIZE_MAX, most = 0;
  for (const Kept& k : kept) {
    fewest = std::min(fewest, k.rgba.size());
    most = std::max(most, k.rgba.size());
  }
  for (std::size_t n = 0; n < fewest; ++n) {
    const std::string frame = "frame " + std::to_string(n + 1);
    for (const Kept& k : kept) {
      if (k.times[n] != kept[0].times[n] && (n > 0 || most > 1)) return {frame + " shown for ", n};
    }
    for (const Kept& k : kept) {
      if (k.sizes[n] != kept[0].sizes[n]) return {frame + ": a canvas of ", n};
    }
    std::size_t at = SIZE_MAX;
    for (const Kept& k : kept) {
      const auto [a, b] =
          std::mismatch(kept[0].rgba[n].begin(), kept[0].rgba[n].end(), k.rgba[n].begin());
      if (a != kept[0].rgba[n].end())
        at = std::min<std::size_t>(at, static_cast<std::size_t>(a - kept[0].rgba[n].begin()) / 4);
    }
    if (at != SIZE_MAX) {
      const std::uint32_t w = kept[0].sizes[n].first;
      return {frame + " pixel (" + std::to_string(at % w) + "," + std::to_string(at / w) + "): ",
              n};
    }
  }
  if (fewest != most) return {"", fewest};  // a count: "Chromium shows 2 frames, ..."
  return {"", SIZE_MAX};
}

// The decoders-differ warning against compositing each profile alone: told at the image of the
// first frame that differs, with its first pixel, or the times, or the counts; nothing where
// the profiles agree. The fixtures say nothing of the profiles' values: compositing does.
TEST(Checker, ToldWhereTheDecodersFirstDiffer) {
  const Bytes red2{0, 0}, red4{0, 0, 0, 0};
  const std::vector<std::pair<const char*, Made>> cases{
      {"opaque frames that keep", made(2, 1, {{0, 0, 2, 1, red2, 0x04}, {0, 0, 2, 1, {2, 3}}})},
      {"a first frame short of the screen", made(2, 1, {{1, 0, 1, 1, {0}}, {0, 0, 2, 1, {2, 3}}})},
      {"a first frame with a transparent index",
       made(2, 1, {{0, 0, 2, 1, {0, 3}, 0x01}, {0, 0, 1, 1, {2}}})},
      {"disposal 2 under a smaller frame",
       made(2, 2, {{0, 0, 2, 2, red4, 0x08}, {0, 0, 1, 1, {2}}, {0, 0, 1, 1, {3}}})},
      {"a difference before more frames",
       made(2, 2,
            {{0, 0, 2, 2, red4, 0x08}, {0, 0, 1, 1, {2}}, {0, 0, 1, 1, {3}}, {0, 0, 1, 1, {1}}})},
      {"disposal 2 painted over", made(2, 1, {{0, 0, 2, 1, red2, 0x08}, {0, 0, 2, 1, {2, 3}}})},
      {"disposal 3 of the first frame", made(2, 1, {{0, 0, 2, 1, red2, 0x0C}, {0, 0, 1, 1, {2}}})},
      {"disposal 4", made(2, 1, {{0, 0, 2, 1, red2}, {0, 0, 1, 1, {2}, 0x10}, {1, 0, 1, 1, {3}}})},
      {"disposal 6", made(2, 1, {{0, 0, 2, 1, red2}, {0, 0, 1, 1, {2}, 0x18}, {1, 0, 1, 1, {3}}})},
      {"a first frame past the screen", made(1, 1, {{0, 0, 2, 1, red2}})},
      {"no color table", made(2, 1, {{0, 0, 2, 1, {1, 2}}}, true)},
      {"delays of 0", made(1, 1, {{0, 0, 1, 1, {0}, 0, 0}, {0, 0, 1, 1, {1}, 0, 0}})},
      {"a still image without a graphic control", made(1, 1, {{0, 0, 1, 1, {0}, 0, 0, true}})},
      {"a short last frame", made(2, 1, {{0, 0, 2, 1, red2}, {0, 0, 2, 1, {1}}})},
      {"a short frame after a difference",
       made(2, 1, {{1, 0, 1, 1, {0}}, {0, 0, 2, 1, {1}}, {0, 0, 1, 1, {2}}})},
  };
  // Files the input cuts short: inside the last sub-block, whose bytes decoders still draw, and
  // after the last image's descriptor.
  const Made whole = made(4, 1, {{0, 0, 4, 1, {0, 1, 2, 3}}, {0, 0, 4, 1, {3, 2, 1, 0}}});
  std::vector<std::pair<const char*, Made>> cut;
  for (const std::size_t drop : {std::size_t{3}, std::size_t{4}}) {
    Made m = whole;
    m.gif.resize(m.gif.size() - drop);  // the Trailer, the terminator and data bytes
    cut.emplace_back(drop == 3 ? "cut a byte into the last sub-block" : "cut two bytes into it", m);
  }
  Made before_data = whole;
  before_data.gif.resize(whole.images.back() + 10);
  cut.emplace_back("cut after the last descriptor", before_data);
  for (const auto& [name, m] : cut) {
    SCOPED_TRACE(name);
    const auto [start, frame] = first_difference(m.gif);
    const std::string got = lines_of(check_bytes(m.gif).lines, "decoders-differ");
    if (frame == SIZE_MAX) {
      EXPECT_EQ("", got);
    } else {
      EXPECT_TRUE(
          got.starts_with("in.gif:" + std::to_string(m.images.at(frame)) + ": warning: " + start))
          << got << "wanted frame " << frame + 1 << ": " << start;
    }
  }
  for (const auto& [name, m] : cases) {
    SCOPED_TRACE(name);
    const auto [start, frame] = first_difference(m.gif);
    const std::string got = lines_of(check_bytes(m.gif).lines, "decoders-differ");
    if (frame == SIZE_MAX) {
      EXPECT_EQ("", got);
      continue;
    }
    // A first frame's time matters once a second frame comes, and is told at that one.
    const bool first_time = start == "frame 1 shown for ";
    const std::string at =
        "in.gif:" + std::to_string(m.images.at(first_time ? 1 : frame)) + ": warning: ";
    EXPECT_TRUE(got.starts_with(at + start)) << got << "wanted: " << at << start;
    if (start.empty()) {
      EXPECT_NE(std::string::npos, got.find(" frame")) << got;
    }
    EXPECT_EQ(1u, std::count(got.begin(), got.end(), '\n')) << got;
  }
}

// The pixels are composited only from a second reading: read from a pipe, the check tells of
// counts and times alone. The warning comes in file order among the others.
TEST(Checker, ToldOfDecodersInFileOrder) {
  // The first frame leaves part of the screen to the canvas before it, whose content the
  // profiles may differ on; the second's LZW data begin without a clear code, after it.
  Made m = made(2, 1, {{1, 0, 1, 1, {0}}, {0, 0, 2, 1, {2, 3}}});
  const auto [start, frame] = first_difference(m.gif);
  if (frame == SIZE_MAX) GTEST_SKIP() << "the profiles agree on the canvas before a frame";
  // The second image's first data byte, after its descriptor, code size and sub-block size:
  // its low 3 bits, the clear code 4, become the pixel code 2.
  const std::size_t data = m.images[1] + 10 + 2;
  ASSERT_EQ(4, m.gif[data] & 7);
  m.gif[data] = static_cast<std::uint8_t>((m.gif[data] & ~7) | 2);
  const std::string lines = check_bytes(m.gif).lines;
  const std::size_t differ = lines.find("[decoders-differ]");
  const std::size_t later = lines.find("[no-leading-clear]");
  ASSERT_NE(std::string::npos, differ) << lines;
  ASSERT_NE(std::string::npos, later) << lines;
  EXPECT_LT(differ, later) << lines;
  EXPECT_EQ("", lines_of(check_bytes(m.gif, 0, false).lines, "decoders-differ"));
}

// A canvas beyond what the check composites is not composited: the same frames on a small
// screen show a difference of pixels, on one of 6000 x 6000 nothing is told of them.
TEST(Checker, ComparesNoPixelsOfACanvasBeyondTheLimit) {
  static_assert(std::uint64_t{6000} * 6000 > kMaxComparedPixels);
  const std::vector<Frame> frames{{0, 0, 1, 1, {0}}, {0, 0, 1, 1, {1}}};
  const Made small = made(2, 2, frames);
  if (first_difference(small.gif).second == SIZE_MAX)
    GTEST_SKIP() << "the profiles agree on the canvas before a frame";
  EXPECT_NE("", lines_of(check_bytes(small.gif).lines, "decoders-differ"));
  EXPECT_EQ("", lines_of(check_bytes(made(6000, 6000, frames).gif).lines, "decoders-differ"));
}

// The words of a roff request's arguments, quotes taken off.
std::vector<std::string> roff_arguments(std::string_view rest) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, begun = false;
  for (const char c : rest) {
    if (c == '"') {
      quoted = !quoted;
      begun = true;
    } else if (c == ' ' && !quoted) {
      if (begun || !word.empty()) words.push_back(word);
      word.clear();
      begun = false;
    } else {
      word += c;
    }
  }
  if (begun || !word.empty()) words.push_back(word);
  return words;
}

// A line of a paragraph as it reads: a font request's words, run together for the alternating
// ones (.BR, .IR...), spaced for .B and .I.
std::string roff_text(const std::string& line) {
  if (!line.starts_with('.')) return line;
  const std::size_t space = line.find(' ');
  if (space == std::string::npos) return {};
  const std::string request = line.substr(0, space);
  std::string text;
  for (const std::string& w : roff_arguments(std::string_view(line).substr(space + 1))) {
    if (!text.empty() && (request == ".B" || request == ".I")) text += ' ';
    text += w;
  }
  return text;
}

// Every check is in the manual page with its severity, the page lists no other, and each entry
// begins with the check's line of kChecks, the text of its rule in a SARIF log.
TEST(Checker, ManualPageListsEveryCheckWithItsSeverity) {
  std::ifstream page(QUESSA_MANUAL_PAGE);
  ASSERT_TRUE(page) << QUESSA_MANUAL_PAGE;
  std::set<std::string> listed;
  std::map<std::string, std::string> first_sentence;  // by entry line
  // An entry is the tag line of a tagged paragraph: the line after .TP; its text runs to the
  // next paragraph.
  std::string previous, entry, text;
  const auto end_entry = [&] {
    if (entry.empty()) return;
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text.compare(i, 2, "\\-") == 0) ++i;
      plain += text[i];
    }
    std::size_t stop = 0;
    while (stop < plain.size() &&
           !(std::string_view(".:;").find(plain[stop]) != std::string_view::npos &&
             (stop + 1 == plain.size() || plain[stop + 1] == ' ')))
      ++stop;
    first_sentence[entry] = plain.substr(0, stop);
    entry.clear();
  };
  for (std::string line; std::getline(page, line); previous = line) {
    if (line.starts_with(".TP") || line.starts_with(".PP") || line.starts_with(".S")) {
      end_entry();
    } else if (line.starts_with(".BR ") && line.ends_with(")\"") && previous == ".TP") {
      listed.insert(line);
      entry = line;
      text.clear();
    } else if (!entry.empty()) {
      if (!text.empty()) text += ' ';
      text += roff_text(line);
    }
  }
  end_entry();
  std::set<std::string> want;
  for (const CheckInfo& c : kChecks) {
    std::string name;
    for (char ch : c.name) name += ch == '-' ? std::string("\\-") : std::string(1, ch);
    const std::string line =
        ".BR " + name + " \" (" + std::string(severity_name(c.severity)) + ")\"";
    want.insert(line);
    EXPECT_EQ(c.what, first_sentence[line]) << c.name;
  }
  EXPECT_EQ(want, listed);
}

}  // namespace
}  // namespace inspector
