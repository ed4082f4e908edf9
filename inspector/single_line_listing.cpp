/*
 * Writes the compact form of the listing, in which a block's fields become one label followed by
 * bare values. Blocks with numeric fields go through put_numbers, while color tables and sub-block
 * bytes go to shared helpers that take the layout as an argument. The methods keep no state
 * between calls, so the listing's order is simply the order in which they are called. Since the
 * values carry no names, their position in each list is the only thing that tells a reader what
 * they are.
 */
#include "gifstream/blocks.h"
#include "inspector/listing.h"

namespace inspector {

using gifstream::field;

namespace {
constexpr std::string_view kColorRowStart = "\n";

// Numbers separated by blanks, then a line end; 16-bit fields are passed already signed.
void put_numbers(textout::TextOut& out, std::string_view label, std::initializer_list<int> values) {
  out.put(label);
  bool first = true;
  for (int v : values) {
    // The blank goes before each value but the first, so no line ends in a blank.
    if (!first) out.put(' ');
    first = false;
    out.put_signed(v);
  }
  out.put('\n');
}

// Reinterprets the 16 bits as two's complement: 32767 stays as it is, 40000 prints as -25536 and
// 65535 as -1.
int s16(std::uint16_t v) { return static_cast<std::int16_t>(v); }
}  // namespace

// The packed fields are listed from the lowest bits to the highest, so the table flag comes last
// of the four although it is the byte's top bit. Only the 16-bit sizes go through s16; the single
// bytes cannot turn negative.
void SingleLineListing::logical_screen(const gifstream::LogicalScreenDescriptor& d) {
  const unsigned has_table = field(d.packed, gifstream::kGlobalColorTableFlag);
  put_numbers(out_, "Logical Screen Descriptor: ",
              {s16(d.width), s16(d.height),
               static_cast<int>(field(d.packed, gifstream::kGlobalColorTableSize)),
               static_cast<int>(field(d.packed, gifstream::kScreenSortFlag)),
               static_cast<int>(field(d.packed, gifstream::kColorResolution)),
               static_cast<int>(has_table), d.background_color_index, d.pixel_aspect_ratio});
  // An absent table gets a line of its own, so this block takes two lines when the flag is clear.
  if (!has_table) out_.put("Global color table not present.\n");
}

void SingleLineListing::global_color_table(std::span<const std::uint8_t> entries) {
  put_color_table("Global Color Table:", entries, kColorRowStart);
}

void SingleLineListing::image_descriptor(const gifstream::ImageDescriptor& d) {
  // Position and size are signed like the screen's, so a left edge of 65535 is listed as -1. The
  // packed fields again run from the low bits up, ending with the table flag.
  put_numbers(out_, "Image Descriptor: ",
              {s16(d.left), s16(d.top), s16(d.width), s16(d.height),
               static_cast<int>(field(d.packed, gifstream::kLocalColorTableSize)),
               static_cast<int>(field(d.packed, gifstream::kImageSortFlag)),
               static_cast<int>(field(d.packed, gifstream::kInterlaceFlag)),
               static_cast<int>(field(d.packed, gifstream::kLocalColorTableFlag))});
}

// The descriptor is not needed here: the entries alone decide what is listed.
void SingleLineListing::local_color_table(const gifstream::ImageDescriptor&,
                                          std::span<const std::uint8_t> entries) {
  put_color_table("Local Color Table:", entries, kColorRowStart);
}

void SingleLineListing::lzw_code_size(std::uint8_t code_size) {
  out_.put("LZW Code Size: ");
  out_.put_unsigned(code_size);
  out_.put('\n');
}

void SingleLineListing::raster_sub_block(std::span<const std::uint8_t> sub_block) {
  out_.put("  Raster data sub-block listing:\n");
  put_hex_bytes(sub_block, "");
  out_.put('\n');
}

void SingleLineListing::graphic_control(const gifstream::GraphicControlExtension& g) {
  put_numbers(out_, "Graphic Control Extension found: ",
              {static_cast<int>(field(g.packed, gifstream::kTransparentColorFlag)),
               static_cast<int>(field(g.packed, gifstream::kUserInputFlag)),
               static_cast<int>(field(g.packed, gifstream::kDisposalMethod)), s16(g.delay_time),
               g.transparent_color_index});
}

void SingleLineListing::plain_text_head(const gifstream::PlainTextExtensionHead& p) {
  put_numbers(out_, "Plain text found: ",
              {s16(p.grid_left), s16(p.grid_top), s16(p.grid_width), s16(p.grid_height),
               p.cell_width, p.cell_height, p.foreground_color_index, p.background_color_index});
}

// The widths 8 and 3 are the lengths the GIF format gives the identifier and the authentication
// code.
void SingleLineListing::netscape_head(const gifstream::ApplicationExtensionHead& head) {
  out_.put("Netscape application extension: ");
  out_.put_padded_text(head.identifier, 8);
  out_.put(' ');
  out_.put_padded_text(head.authentication_code, 3);
  out_.put('\n');
}

// Lists the bytes that encode gives back for the parsed loop data, not a view of the input.
void SingleLineListing::loop_sub_block(const gifstream::LoopSubBlock& loop) {
  const auto bytes = loop.encode();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out_.put_hex(bytes[i]);
    // The separator follows each byte, and the last one gets the line end instead: of four bytes,
    // the one at i = 3.
    out_.put(i + 1 < bytes.size() ? ' ' : '\n');
  }
}

void SingleLineListing::other_application_head(const gifstream::ApplicationExtensionHead& head) {
  out_.put("Unknown Application Extension found: ");
  out_.put_padded_text(head.identifier, 8);
  out_.put(' ');
  out_.put_padded_text(head.authentication_code, 3);
  out_.put('\n');
}

void SingleLineListing::data_sub_block(std::span<const std::uint8_t> sub_block) {
  out_.put("  Data Sub-block listing:\n");
  put_hex_bytes(sub_block, "");
  out_.put('\n');
}

}  // namespace inspector
