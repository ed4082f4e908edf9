/*
 * Writes the walk's events as a readable listing, straight into out_ as they arrive. Short
 * messages go through single put calls, while colour tables and hex dumps reserve a stretch of the
 * output buffer, format into it through a raw pointer and commit the end they reached. A comment
 * comes out over several events: its head line, the text of its sub-blocks, then the line break
 * from extension_end.
 */
#include <array>
#include <cstring>

#include "gifstream/blocks.h"
#include "inspector/listing.h"

namespace inspector {

void TextListing::signature(const gifstream::Header& header, std::string_view input_name) {
  out_.put("GIF Signature (");
  out_.put_padded_text(header.signature, 3);
  out_.put_padded_text(header.version, 3);
  out_.put(") verified for ");
  out_.put_text(input_name);
  out_.put("!\n");
}

void TextListing::image_start() { out_.put("Image Descriptor found!\n"); }

void TextListing::raster_end(bool) {}

void TextListing::comment_head() { out_.put("Comment found\n"); }

// The span begins with the sub-block's size byte, which is skipped: {3, 'a', 'b', 'c'} prints abc,
// and an empty span is not allowed. No break is added, so text split over sub-blocks reads on as
// one piece.
void TextListing::text_sub_block(std::span<const std::uint8_t> sub_block) {
  out_.put_text(sub_block.subspan(1));
}

void TextListing::extension_end(bool) { out_.put('\n'); }

// The head holds introducer, label, Block Size and then the data bytes, so it must have at least 3
// bytes.
void TextListing::short_head(std::span<const std::uint8_t> head) {
  switch (head[1]) {
    case gifstream::kGraphicControlLabel:
      out_.put("Graphic Control Extension found");
      break;
    case gifstream::kPlainTextLabel:
      out_.put("Plain text found");
      break;
    default:  // as a whole head of any identifier but NETSCAPE is named
      out_.put("Unknown Application Extension found");
  }
  out_.put(", its Block Size (");
  out_.put_unsigned(head[2]);
  out_.put(") too small for its fields:");
  // With a Block Size of 0 the head is just 3 bytes, and the line ends at the colon without a
  // trailing space.
  if (head.size() > 3) out_.put(' ');
  put_hex_bytes(head.subspan(3), "");
  out_.put('\n');
}

void TextListing::unknown_block(std::uint8_t introducer) {
  out_.put("*** Unknown block type (");
  out_.put_hex(introducer);
  out_.put(")! ***\n");
}

// A Trailer and a plain end of input print the same line. After an unknown block the walk returns
// without this event.
void TextListing::end_of_stream(std::uint64_t, bool) { out_.put("EOI/EOF encountered.\n"); }

void TextListing::put_color_table(std::string_view title, std::span<const std::uint8_t> entries,
                                  std::string_view row_start) {
  out_.put(title);
  constexpr std::size_t kRow = 8;
  const std::size_t count = entries.size() / gifstream::kColorEntrySize;
  // Ten entries give a row of 8 and a row of 2; an empty table prints only its title and the final
  // line break.
  for (std::size_t i = 0; i < count; i += kRow) {
    const std::size_t n = std::min(kRow, count - i);
    char* p = out_.reserve(row_start.size() + kRow * 7 + 1);
    std::memcpy(p, row_start.data(), row_start.size());
    p += row_start.size();
    const std::uint8_t* e = entries.data() + i * gifstream::kColorEntrySize;
    for (std::size_t k = 0; k < n; ++k, e += 3) p = textout::put_color_entry(p, e) + 1;
    out_.commit(p);
  }
  out_.put('\n');
}

namespace {

using textout::put_hex_run;

constexpr std::size_t kBytesPerRow = 16;
// A row start this short is placed with one fixed-size copy from a padded copy of it.
constexpr std::size_t kShortRowStart = 32;

}  // namespace

void TextListing::put_hex_bytes(std::span<const std::uint8_t> bytes, std::string_view row_start) {
  const std::uint8_t* b = bytes.data();
  std::size_t left = bytes.size();
  if (row_start.empty()) {
    while (left > 0) {
      // Taking a quarter of the largest reserve keeps n * 3 + 1 within it, at three characters a
      // byte plus one spare.
      const std::size_t n = std::min(left, textout::TextOut::kMaxReserve / 4);
      char* p = out_.reserve(n * 3 + 1);
      std::size_t k = 0;
      // For n = 40 this formats bytes 0 to 31 in two fixed-size runs, and the commit below adds
      // the last 8.
      for (; k + kBytesPerRow <= n; k += kBytesPerRow) p = put_hex_run(p, b + k, kBytesPerRow);
      out_.commit(put_hex_run(p, b + k, n - k));
      b += n;
      left -= n;
    }
    return;
  }
  std::array<char, kShortRowStart> padded{};
  const bool is_short = row_start.size() <= padded.size();
  if (is_short) std::memcpy(padded.data(), row_start.data(), row_start.size());
  // The most one row writes, the padding and the spare byte included; rows are formatted
  // with as few reserves as the buffer allows.
  const std::size_t row_room = (is_short ? padded.size() : row_start.size()) + kBytesPerRow * 3 + 1;
  // Must come to at least 1, so row_start has to be short enough for one row to fit a reserve;
  // with 0 the loop below would never use up the input.
  const std::size_t rows_per_reserve = textout::TextOut::kMaxReserve / row_room;
  while (left > 0) {
    char* p = out_.reserve(rows_per_reserve * row_room);
    for (std::size_t r = 0; r < rows_per_reserve && left > 0; ++r) {
      if (is_short) {
        std::memcpy(p, padded.data(), padded.size());  // a fixed size: two plain stores
      } else {
        std::memcpy(p, row_start.data(), row_start.size());
      }
      // Moves on by the real length, not the 32 bytes copied, so the hex digits overwrite the
      // padding; what lies past p after the last row is never committed.
      p += row_start.size();
      const std::size_t n = std::min(left, kBytesPerRow);
      // A whole row has a fixed length, which lets the compiler unroll it.
      p = n == kBytesPerRow ? put_hex_run(p, b, kBytesPerRow) : put_hex_run(p, b, n);
      b += n;
      left -= n;
    }
    out_.commit(p);
  }
}

}  // namespace inspector
