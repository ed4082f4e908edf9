/*
 * Writes the blocks of a GIF as a text listing for people to read, one method to a block or part
 * of a block. Each method takes a decoded struct or a span of raw bytes and prints it at once to
 * out_, which they all share, so the text stands in the order of the calls. Many labels begin with
 * the newline that ends the value before them, so a method that prints values in a row closes the
 * last one with a newline of its own.
 */
#include "gifstream/blocks.h"
#include "inspector/listing.h"

namespace inspector {

using gifstream::field;

namespace {
// Both row starts carry a newline as well as the indent, which is why the sub-block headings stop
// at their colon.
constexpr std::string_view kColorRowStart = "\n        ";
constexpr std::string_view kByteRowStart = "\n                ";

// Brings the spaces on both sides, so it fits between "is" and the next word: a set flag gives "is
// sorted", a clear one "is not sorted".
std::string_view is_or_is_not(unsigned flag) { return flag ? " " : " not "; }
}  // namespace

void NormalListing::logical_screen(const gifstream::LogicalScreenDescriptor& d) {
  out_.put("Logical screen width:    ");
  out_.put_unsigned(d.width);
  out_.put("\nLogical screen height:   ");
  out_.put_unsigned(d.height);
  out_.put('\n');
  if (field(d.packed, gifstream::kGlobalColorTableFlag)) {
    out_.put("Global color table present:\n    Color resolution:    ");
    // A stored n stands for n + 1 bits, and 2 to that power is printed: 0 gives 2 and 7 gives 256.
    // Without a global table the line is left out.
    out_.put_unsigned(1u << (field(d.packed, gifstream::kColorResolution) + 1));
    out_.put("\n    Actual # of Colors:  ");
    out_.put_unsigned(static_cast<unsigned>(
        gifstream::color_table_entries(field(d.packed, gifstream::kGlobalColorTableSize))));
    out_.put("\nColor table is");
    out_.put(is_or_is_not(field(d.packed, gifstream::kScreenSortFlag)));
    out_.put("sorted\n");
  } else {
    out_.put("Global color table not present.\n");
  }
  out_.put("Background color index:  ");
  out_.put_unsigned(d.background_color_index);
  out_.put("\nPixel Aspect Ratio:      ");
  // Whole-number division drops the fraction: a stored 49 gives 64 / 64 = 1, while 48 gives 63 /
  // 64 = 0, as does a stored 0.
  out_.put_unsigned((d.pixel_aspect_ratio + 15u) / 64u);
  out_.put('\n');
}

void NormalListing::global_color_table(std::span<const std::uint8_t> entries) {
  put_color_table("Global Color Table:", entries, kColorRowStart);
}

void NormalListing::image_descriptor(const gifstream::ImageDescriptor& d) {
  out_.put("\tImage Left Position: ");
  out_.put_unsigned(d.left);
  out_.put("\n\tImage Top Position:  ");
  out_.put_unsigned(d.top);
  out_.put("\n\tImage Width:         ");
  out_.put_unsigned(d.width);
  out_.put("\n\tImage Height:        ");
  out_.put_unsigned(d.height);
  out_.put("\nImage is");
  out_.put(is_or_is_not(field(d.packed, gifstream::kInterlaceFlag)));
  out_.put("interlaced\n");
  // Only the absence is told here; local_color_table() prints the line for a table that is
  // present.
  if (!field(d.packed, gifstream::kLocalColorTableFlag)) out_.put("No local color table present\n");
}

void NormalListing::local_color_table(const gifstream::ImageDescriptor& image,
                                      std::span<const std::uint8_t> entries) {
  out_.put("Local color table present:\n    # of Colors:  ");
  // Counted from the bytes handed in, not from the descriptor's size field: 768 bytes of
  // three-byte entries print 256.
  out_.put_unsigned(static_cast<unsigned>(entries.size() / gifstream::kColorEntrySize));
  out_.put("\nColor table is");
  out_.put(is_or_is_not(field(image.packed, gifstream::kImageSortFlag)));
  out_.put("sorted\n");
  put_color_table("Local Color Table:", entries, kColorRowStart);
}

void NormalListing::lzw_code_size(std::uint8_t code_size) {
  out_.put("Starting LZW Code Size: ");
  out_.put_unsigned(code_size);
  out_.put('\n');
}

// The span begins with the length byte, so it must not be empty. That byte is printed as the size
// and left out of the dump: a full sub-block is a span of 256 bytes and prints as 255.
void NormalListing::raster_sub_block(std::span<const std::uint8_t> sub_block) {
  out_.put("  Raster data sub-block listing (size ");
  out_.put_unsigned(sub_block[0]);
  out_.put(" bytes):");
  put_hex_bytes(sub_block.subspan(1), kByteRowStart);
  out_.put('\n');
}

void NormalListing::graphic_control(const gifstream::GraphicControlExtension& g) {
  out_.put("Graphic Control Extension found\nDisposal method:\n");
  const unsigned disposal = field(g.packed, gifstream::kDisposalMethod);
  switch (disposal) {
    case 0:
      out_.put("    None.\n");
      break;
    case 1:
      out_.put("    Do not dispose (same as 0).\n");
      break;
    case 2:
      out_.put("    Restore to background color.\n");
      break;
    case 3:
      out_.put("    Restore to previous.\n");
      break;
    // The three-bit field can also hold 4 to 7; these are printed as numbers and the listing goes
    // on.
    default:
      out_.put("Unknown disposal method (");
      out_.put_unsigned(disposal);
      out_.put(").\n");
  }
  out_.put("User input is");
  out_.put(is_or_is_not(field(g.packed, gifstream::kUserInputFlag)));
  out_.put("expected.\n");
  const bool transparent = field(g.packed, gifstream::kTransparentColorFlag);
  out_.put(transparent ? "Transparency is on.\n" : "Transparency is off.\n");
  // The struct has an index whether or not the flag is set, and it means nothing without the flag.
  if (transparent) {
    out_.put("Transparency color index: ");
    out_.put_unsigned(g.transparent_color_index);
    out_.put('\n');
  }
  out_.put("Delay time: ");
  out_.put_unsigned(g.delay_time);
  out_.put('\n');
}

void NormalListing::plain_text_head(const gifstream::PlainTextExtensionHead& p) {
  // The pairs bring every field to unsigned, so one loop prints them all as numbers. The rows
  // stand in the order of the printed lines, and the first label also carries the heading.
  const std::pair<std::string_view, unsigned> lines[] = {
      {"Plain text found\nText Grid Left Position: ", p.grid_left},
      {"\nText Grid Top Position:  ", p.grid_top},
      {"\nText Grid Width:         ", p.grid_width},
      {"\nText Grid Height:        ", p.grid_height},
      {"\nCharacter Cell Width:    ", p.cell_width},
      {"\nCharacter Cell Height:   ", p.cell_height},
      {"\nForeground Color Index:  ", p.foreground_color_index},
      {"\nBackground Color Index:  ", p.background_color_index},
  };
  for (const auto& [label, value] : lines) {
    out_.put(label);
    out_.put_unsigned(value);
  }
  out_.put('\n');
}

void NormalListing::netscape_head(const gifstream::ApplicationExtensionHead& head) {
  out_.put("Netscape application extension found!\n");
  if (head.is_netscape_looping()) out_.put("    Looping block found\n");
}

void NormalListing::loop_sub_block(const gifstream::LoopSubBlock& loop) {
  out_.put("    Loop iterations: ");
  // Printed as stored: 0 appears as 0, with no word about endless looping.
  out_.put_unsigned(loop.loop_count);
  out_.put('\n');
}

void NormalListing::other_application_head(const gifstream::ApplicationExtensionHead& head) {
  out_.put("Unknown Application Extension found: \"");
  // The two fields are 8 and 3 bytes wide; the quotes show where each one ends when it holds
  // blanks.
  out_.put_padded_text(head.identifier, 8);
  out_.put("\" \"");
  out_.put_padded_text(head.authentication_code, 3);
  out_.put("\"\n");
}

// The layout is that of raster_sub_block(): length byte first, so an empty span is not allowed
// here either.
void NormalListing::data_sub_block(std::span<const std::uint8_t> sub_block) {
  out_.put("  Data Sub-block listing (size ");
  out_.put_unsigned(sub_block[0]);
  out_.put(" bytes):");
  put_hex_bytes(sub_block.subspan(1), kByteRowStart);
  out_.put('\n');
}

}  // namespace inspector
