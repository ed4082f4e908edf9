/*
 * Checks the block records against byte images written out in hex. The first tests cover the color
 * table sizes and the packed-byte helpers, which the later ones use to build their records.
 * Encoding is then compared with literal images, and decoding is checked by reading an image,
 * looking at some fields and encoding it again. Text from to_hex() is compared instead of arrays,
 * so a failure shows the bytes.
 */
#include "gifstream/blocks.h"

#include <gtest/gtest.h>

#include "gifstream/streams.h"

namespace gifstream {
namespace {

// Each record returns an array of its own length, so N is deduced to let one helper serve them
// all.
template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& a) {
  return to_hex(a);
}

// Tests both ends of the three-bit size field.
TEST(ColorTable, LengthFollowsSizeField) {
  EXPECT_EQ(2u, color_table_entries(0));
  EXPECT_EQ(6u, color_table_bytes(0));
  EXPECT_EQ(256u, color_table_entries(7));
  EXPECT_EQ(768u, color_table_bytes(7));
}

TEST(PackedByte, SettingAFieldKeepsTheOthers) {
  std::uint8_t b = 0xFF;
  // The field covers bits 2 to 4, mask 0x1C, and 0xFF without them is 0xE3.
  b = with_field(b, kDisposalMethod, 0);
  EXPECT_EQ(0xE3, b);
  EXPECT_EQ(0u, field(b, kDisposalMethod));
  EXPECT_EQ(1u, field(b, kUserInputFlag));
  // 9 is 1001 in binary, so 001 remains.
  EXPECT_EQ(1u, field(with_field(0, kDisposalMethod, 9), kDisposalMethod));  // low 3 bits
}

TEST(Records, EncodeToTheirByteImages) {
  GraphicControlExtension gce;
  // Flag 1 and method 2 give 1 + 8 = 09, and the delay of 300 comes out as 2C 01.
  gce.packed = with_field(with_field(0, kTransparentColorFlag, 1), kDisposalMethod, 2);
  gce.delay_time = 300;
  EXPECT_EQ("21 F9 04 09 2C 01 00 00", hex(gce.encode()));

  ImageDescriptor id;
  id.width = 65535;
  // 0x80 + 0x40 + 7 = 0xC7, with the reserved bits 3 and 4 left at zero.
  id.packed = with_field(with_field(with_field(0, kLocalColorTableFlag, 1), kInterlaceFlag, 1),
                         kLocalColorTableSize, 7);
  EXPECT_EQ(0xC7, id.packed);
  EXPECT_EQ(0u, field(id.packed, kImageReserved));
  EXPECT_EQ("2C 00 00 00 00 FF FF 00 00 C7", hex(id.encode()));

  // The values follow the member order: width, height, packed, background index, aspect ratio. The
  // packed byte is set next: 0x80 + 0x70 + 0x07 = 0xF7, with the sort flag in bit 3 clear.
  LogicalScreenDescriptor lsd{320, 200, 0, 1, 49};
  lsd.packed = with_field(with_field(with_field(0, kGlobalColorTableFlag, 1), kColorResolution, 7),
                          kGlobalColorTableSize, 7);
  EXPECT_EQ(0xF7, lsd.packed);
  EXPECT_EQ("40 01 C8 00 F7 01 31", hex(lsd.encode()));

  // The 14-byte head and the 4-byte loop sub-block are joined as they would stand in a stream,
  // still without a terminator.
  const auto loop = ApplicationExtensionHead::from_text(kNetscapeIdentifier, "2.0");
  EXPECT_EQ("21 FF 0B 4E 45 54 53 43 41 50 45 32 2E 30 03 01 00 00",
            hex(loop.encode()) + " " + hex(LoopSubBlock{}.encode()));
  EXPECT_TRUE(loop.is_netscape_looping());

  // Five zeros fill the identifier and two the code.
  EXPECT_EQ("21 FF 0B 41 42 43 00 00 00 00 00 31 00 00",
            hex(ApplicationExtensionHead::from_text("ABC", "1").encode()));
  EXPECT_EQ("21 FE", hex(CommentExtensionHead{}.encode()));

  PlainTextExtensionHead pt;
  pt.grid_width = 100;
  pt.grid_height = 20;
  pt.cell_width = 8;
  pt.cell_height = 16;
  pt.foreground_color_index = 1;
  EXPECT_EQ("21 01 0C 00 00 00 00 64 00 14 00 08 10 01 00", hex(pt.encode()));
}

TEST(Records, DecodeIsTheInverseOfEncode) {
  const auto lsd_bytes = from_hex("FF FF 2C 01 F7 05 FF");
  // A span of fixed size must be given exactly that many bytes, so the hex text has to match the
  // record's kSize.
  const auto lsd = LogicalScreenDescriptor::decode(std::span<const std::uint8_t, 7>(lsd_bytes));
  EXPECT_EQ(65535, lsd.width);
  EXPECT_EQ(300, lsd.height);
  EXPECT_EQ(hex(lsd.encode()), to_hex(lsd_bytes));

  const auto id_bytes = from_hex("2C 0A 00 14 00 2C 01 C8 00 40");
  const auto id = ImageDescriptor::decode(std::span<const std::uint8_t, 10>(id_bytes));
  EXPECT_EQ(10, id.left);
  EXPECT_EQ(300, id.width);
  EXPECT_EQ(1u, field(id.packed, kInterlaceFlag));
  EXPECT_EQ(hex(id.encode()), to_hex(id_bytes));

  const auto gce_bytes = from_hex("21 F9 07 FF 34 12 05 09");  // odd size and terminator kept
  const auto gce = GraphicControlExtension::decode(std::span<const std::uint8_t, 8>(gce_bytes));
  EXPECT_EQ(0x1234, gce.delay_time);
  EXPECT_EQ(hex(gce.encode()), to_hex(gce_bytes));

  // The bytes after the size differ from each other, so a swapped field or byte order would show
  // up.
  const auto pt_bytes = from_hex("21 01 0C 01 02 03 04 05 06 07 08 09 0A 0B 0C");
  const auto pt = PlainTextExtensionHead::decode(std::span<const std::uint8_t, 15>(pt_bytes));
  EXPECT_EQ(0x0201, pt.grid_left);
  EXPECT_EQ(0x0C, pt.background_color_index);
  EXPECT_EQ(hex(pt.encode()), to_hex(pt_bytes));

  // Label 02 shows that another label survives the round trip. The code is "1.0", so the
  // identifier matches but the looping test fails.
  const auto app_bytes = from_hex("21 02 0B 4E 45 54 53 43 41 50 45 31 2E 30");
  const auto app = ApplicationExtensionHead::decode(std::span<const std::uint8_t, 14>(app_bytes));
  EXPECT_EQ(0x02, app.label);
  EXPECT_TRUE(app.is_netscape());
  EXPECT_FALSE(app.is_netscape_looping());
  EXPECT_EQ(hex(app.encode()), to_hex(app_bytes));

  // The span points into a temporary vector that lives until the end of this statement; h is
  // usable afterwards because decode() copies the bytes.
  const auto h = Header::decode(std::span<const std::uint8_t, 6>(from_hex("47 49 46 38 37 61")));
  EXPECT_TRUE(h.has_gif_signature());
  EXPECT_TRUE(h.has_known_version());
  // The version here is "90a", which is neither of the two known ones.
  EXPECT_FALSE(Header::decode(std::span<const std::uint8_t, 6>(from_hex("47 49 46 39 30 61")))
                   .has_known_version());
}

}  // namespace
}  // namespace gifstream
