// Where each listing call stands in the input, and the bytes a walk to the end hands on.
#include <gtest/gtest.h>

#include <string>

#include "inspector/listing.h"
#include "inspector/test_gif.h"
#include "inspector/walk.h"

namespace inspector {
namespace {

using test::Bytes;
using test::Gif;

// Every call as "name@offset", and the rest of the input as "rest@offset+size".
class OffsetLog final : public Listing {
 public:
  // One entry per call in the order the walk made them, each closed by a space, so a single string
  // comparison checks the sequence and every offset.
  std::string log;
  // The chunks of rest_of_input() joined in order, to be compared with the tail of the input.
  Bytes rest;

  void signature(const gifstream::Header&, std::string_view) override { at("header"); }
  void logical_screen(const gifstream::LogicalScreenDescriptor&) override { at("screen"); }
  void global_color_table(std::span<const std::uint8_t>) override { at("gct"); }
  void image_start() override { at("image"); }
  void image_descriptor(const gifstream::ImageDescriptor&) override { at("descriptor"); }
  void local_color_table(const gifstream::ImageDescriptor&,
                         std::span<const std::uint8_t>) override {
    at("lct");
  }
  void lzw_code_size(std::uint8_t) override { at("code_size"); }
  void raster_sub_block(std::span<const std::uint8_t>) override { at("raster"); }
  // A chain that the input cut short gets a name of its own, so it cannot pass for a terminated
  // one.
  void raster_end(bool t) override { at(t ? "raster_end" : "raster_cut"); }
  void graphic_control(const gifstream::GraphicControlExtension&) override { at("gce"); }
  void comment_head() override { at("comment"); }
  void plain_text_head(const gifstream::PlainTextExtensionHead&) override { at("plain_text"); }
  void short_head(std::span<const std::uint8_t>) override { at("short_head"); }
  void text_sub_block(std::span<const std::uint8_t>) override { at("text"); }
  void netscape_head(const gifstream::ApplicationExtensionHead&) override { at("netscape"); }
  void loop_sub_block(const gifstream::LoopSubBlock&) override { at("loop"); }
  void other_application_head(const gifstream::ApplicationExtensionHead&) override {
    at("application");
  }
  void data_sub_block(std::span<const std::uint8_t>) override { at("data"); }
  void extension_end(bool t) override { at(t ? "end" : "cut"); }
  void unknown_block(std::uint8_t) override { at("unknown"); }
  void end_of_stream(std::uint64_t offset, bool trailer) override {
    // The parameter hides the member function of the same name, hence this->. The two agree
    // because the call is made before the Trailer is consumed.
    EXPECT_EQ(offset, this->offset());
    at(trailer ? "trailer" : "eof");
  }
  void rest_of_input(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    EXPECT_EQ(offset, this->offset() - bytes.size());  // the chunk is consumed, and ends there
    // Taken from the first chunk only; later chunks are measured from it. After a first chunk of
    // 1000 bytes at 126, the next must begin at 1126.
    if (rest.empty()) first_rest_offset = offset;
    EXPECT_EQ(offset, first_rest_offset + rest.size()) << "chunks follow each other";
    rest.insert(rest.end(), bytes.begin(), bytes.end());
  }
  // Stays 0 when no rest is handed on, so it means something only if rest is not empty.
  std::uint64_t first_rest_offset = 0;

 private:
  // Reads offset() while the call is running, when the reader is still attached, so the number is
  // the walk's position at that moment.
  void at(std::string_view name) {
    log += std::string(name) + "@" + std::to_string(offset()) + " ";
  }
};

Options to_end() {
  Options o;
  o.read_to_end = true;
  return o;
}

// One of every block, offsets noted beside each.
Gif every_block() {
  // Ends at offset 125 without a Trailer, so that each test can choose what follows the last
  // block.
  Gif g;
  g.header().screen(1, 1, 0x80).color_table(2);                    // 0, 6, 13 .. 19
  g.graphic_control(0x04, 10, 0);                                  // 19 .. 27
  g.image(0, 0, 1, 1, 0x80).color_table(2).raw({2}).sub_block(2);  // 27, 37, 43, 44 .. 47
  g.terminator();                                                  // 47 .. 48
  g.comment({"ab"});                                               // 48 .. 50 .. 53 .. 54
  g.plain_text_head(0, 0, 8, 8, 8, 8, 1, 0).text_sub_block("x").terminator();  // 54 .. 69 .. 72
  g.netscape_loop(0);                                               // 72 .. 86 .. 90 .. 91
  g.application_head("XMP Data", "XMP").sub_block(1).terminator();  // 91 .. 105 .. 107 .. 108
  // Block Size 2 leaves out some of the fields, so short_head() replaces graphic_control(). It is
  // logged once, at 118, after the sub-block and terminator, and no extension_end() follows.
  g.raw({0x21, 0xF9, 2, 0xAA, 0xBB}).sub_block(3).terminator();     // 108 .. 113 .. 118
  // Block Size 3 is too short for a plain text head. Here short_head() comes right after the
  // counted bytes, at 124, and extension_end() follows the terminator, at 125.
  g.raw({0x21, 0x01, 3, 1, 2, 3}).terminator();                     // 118 .. 124 .. 125
  return g;
}

// gce and image share 27 because image_start() is called before the descriptor is read. The
// closing space lets a test append its own last call.
constexpr std::string_view kEveryBlockLog =
    "header@6 screen@13 gct@19 gce@27 image@27 descriptor@37 lct@43 code_size@44 raster@47 "
    "raster_end@48 comment@50 text@53 end@54 plain_text@69 text@71 end@72 netscape@86 "
    "loop@90 end@91 application@105 data@107 end@108 short_head@118 short_head@124 end@125 ";

TEST(ListingOffsets, EachCallStandsJustPastWhatItReports) {
  Gif gif = every_block();
  gif.trailer();
  // The expected log is the same for each value: offsets must not depend on how the source
  // delivers its bytes.
  for (std::size_t chunk : {0u, 1u, 3u}) {
    SCOPED_TRACE(chunk);
    gifstream::MemorySource source(gif.bytes(), chunk);
    OffsetLog log;
    EXPECT_EQ(kOk, inspect(source, log, nullptr, {}, "in.gif"));
    EXPECT_EQ(std::string(kEveryBlockLog) + "trailer@125 ", log.log);
    EXPECT_EQ(125u, log.offset()) << "the Trailer is not read without read_to_end";
  }
}

TEST(ListingOffsets, ReadToEndHandsOnEveryByteAfterTheTrailerOrAnUnknownByte) {
  // Longer than three buffers, and a chunk holds at most one, so the rest has to arrive in four
  // chunks or more.
  Bytes tail(3 * Reader::kBufferSize + 7);
  // The pattern also contains block introducers and the Trailer's value: i = 45 gives 315, stored
  // as 59, which is 0x3B. The rest must therefore be passed on without being parsed.
  for (std::size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<std::uint8_t>(i * 7);
  struct Case {
    const char* name;
    Gif gif;
    Result want;
    std::string_view last_call;
    // 126 is just past the Trailer at 125; an unknown byte belongs to the rest itself, so there it
    // is 125. Not compared when rest_handed is false.
    std::uint64_t rest_from;
    Options options;
    bool rest_handed;
  };
  const Case cases[] = {
      {"after the Trailer", std::move(every_block().trailer().raw(tail)), kOk, "trailer@125 ", 126,
       to_end(), true},
      {"from a byte that begins no block", std::move(every_block().raw({0x99}).raw(tail)),
       kUnknownBlock, "unknown@125 ", 125, to_end(), true},
      {"a Trailer and nothing after it", std::move(every_block().trailer()), kOk, "trailer@125 ",
       126, to_end(), false},
      {"not asked for",
       std::move(every_block().trailer().raw(tail)),
       kOk,
       "trailer@125 ",
       125,
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t chunk : {0u, 1000u}) {
      gifstream::MemorySource source(c.gif.bytes(), chunk);
      OffsetLog log;
      gifstream::MemorySink copy;
      EXPECT_EQ(c.want, inspect(source, log, &copy, c.options, "in.gif"));
      EXPECT_EQ(std::string(kEveryBlockLog) + std::string(c.last_call), log.log);
      const Bytes& all = c.gif.bytes();
      if (c.rest_handed) {
        EXPECT_EQ(Bytes(all.begin() + static_cast<std::ptrdiff_t>(c.rest_from), all.end()),
                  log.rest);
        EXPECT_EQ(c.rest_from, log.first_rest_offset);
        // The run is over here, so this is the position kept when the reader was detached: the end
        // of the input.
        EXPECT_EQ(all.size(), log.offset());
      } else {
        EXPECT_TRUE(log.rest.empty());
      }
      // The copy never holds what follows.
      Bytes blocks = every_block().bytes();
      // A Trailer is copied, making 126 bytes; the unknown byte 0x99 is not, so that copy ends
      // after 125.
      if (c.want == kOk) blocks.push_back(gifstream::kTrailer);
      EXPECT_EQ(blocks, copy.bytes());
    }
  }
}

TEST(ListingOffsets, AWalkStopsAtTheEndOfAnyCutInput) {
  Gif gif = every_block();
  gif.trailer().raw({1, 2, 3});
  const Bytes& all = gif.bytes();
  // Every length from a bare Header up to the whole 129 bytes, so the cuts fall inside each block
  // as well as between blocks.
  for (std::size_t n = gifstream::Header::kSize; n <= all.size(); ++n) {
    SCOPED_TRACE(n);
    const Bytes cut(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
    gifstream::MemorySource source(cut);
    OffsetLog log;
    (void)inspect(source, log, nullptr, to_end(), "in.gif");
    // The result varies with the place of the cut and is ignored; what must hold is that all n
    // bytes were consumed, the three after the Trailer included.
    EXPECT_EQ(n, log.offset());
  }
}

}  // namespace
}  // namespace inspector
