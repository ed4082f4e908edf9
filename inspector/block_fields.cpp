/*
 * Splits the bytes of one GIF block into named fields with their values as text. block_fields
 * picks a layout by the block's kind and moves one Fields cursor over the bytes; each field added
 * takes the next bytes, so the order of the calls is the layout. Where the bytes run out inside a
 * field, that field is marked as cut and later calls add nothing. A last call to rest takes what
 * the layout left, so the fields cover the input without gaps or overlaps.
 */
#include "inspector/block_fields.h"

#include <algorithm>

namespace inspector {
namespace {

std::string hex_byte(std::uint8_t b) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string{'0', 'x', kDigits[b >> 4], kDigits[b & 15]};
}

// Adds fields to `out` over `bytes` from `at`, each cut to what there is.
class Fields {
 public:
  Fields(std::span<const std::uint8_t> bytes, std::vector<BlockField>& out)
      : bytes_(bytes), out_(out) {}

  std::size_t at() const { return at_; }
  // Cannot wrap: add moves at_ by no more than what is left.
  std::size_t left() const { return bytes_.size() - at_; }
  bool whole(std::size_t n) const { return left() >= n; }
  std::uint8_t byte(std::size_t i) const { return bytes_[at_ + i]; }
  // Low byte first: the bytes 2C 01 give 0x012C, 300. Like byte, it checks no bounds, so callers
  // must know that the bytes are there.
  unsigned u16(std::size_t i) const { return byte(i) | (unsigned{byte(i + 1)} << 8); }

  // A field of `n` bytes whose value `value` gives once they are all there; cut, it has none.
  template <typename Value>
  void add(std::string_view name, std::size_t n, Value value) {
    if (left() == 0) return;
    const std::size_t taken = std::min(n, left());
    // The value is made before at_ moves, so its lambda finds the field's first byte at byte(0),
    // and only when all n bytes are there, so it reads none past the end.
    std::string v = taken == n ? value() : "(cut short)";
    out_.push_back({at_, taken, std::string(name), std::move(v)});
    at_ += taken;
  }
  void byte_field(std::string_view name) {
    add(name, 1, [&] { return std::to_string(byte(0)) + " (" + hex_byte(byte(0)) + ")"; });
  }
  void u16_field(std::string_view name) {
    add(name, 2, [&] { return std::to_string(u16(0)); });
  }
  void text_field(std::string_view name, std::size_t n) {
    add(name, n, [&] { return text(n); });
  }
  std::string text(std::size_t n) const {
    std::string t;
    for (std::size_t i = 0; i < n && i < left(); ++i) {
      const std::uint8_t c = byte(i);
      if (c >= 0x20 && c < 0x7F) {
        t += static_cast<char>(c);
      } else {
        // Drops the "0x" of hex_byte, so a line feed shows as \x0A.
        t.append("\\x").append(hex_byte(c), 2, 2);
      }
    }
    return t;
  }
  // The rest of the bytes, as one field.
  void rest(std::string_view name, std::string value) {
    if (left() > 0) add(name, left(), [&] { return value; });
  }

  // Sub-blocks up to the terminator: the first named one by one, then the rest as one field.
  void chain(bool text_data) {
    std::size_t number = 0;
    while (left() > 0) {
      // Kept in a variable because adding the size field moves the cursor, after which byte(0) is
      // the first data byte.
      const std::size_t size = byte(0);
      if (size == 0) {
        add("Block Terminator", 1, [] { return std::string("0"); });
        return;
      }
      // Counted before the test, so the number in the name is that of the first sub-block not
      // named singly. This field runs to the end of the bytes, terminator included.
      if (++number > kNamedSubBlocks) {
        rest("Sub-blocks " + std::to_string(number) + " on", "the chain's next sub-blocks");
        return;
      }
      const std::string n = std::to_string(number);
      add("Sub-block " + n + " size", 1, [&] { return std::to_string(size); });
      // Text stops after 16 bytes: a sub-block of 20 shows its first 16 and then "...", though the
      // field still spans all 20.
      const std::size_t shown = std::min<std::size_t>(size, 16);
      add("Sub-block " + n + " data", size, [&] {
        std::string v = std::to_string(size) + (size == 1 ? " byte" : " bytes");
        if (text_data) v += ": " + text(shown) + (shown < size ? "..." : "");
        return v;
      });
    }
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::vector<BlockField>& out_;
  std::size_t at_ = 0;
};

std::string packed_screen(std::uint8_t p) {
  // Color Resolution is shown as the field plus one, the table size as the bare field: 0xF7 gives
  // flag 1, resolution 7 + 1 = 8, sort 0 and size 7.
  return hex_byte(p) + ": Global Color Table Flag " + std::to_string(p >> 7) +
         ", Color Resolution " + std::to_string(((p >> 4) & 7) + 1) + ", Sort Flag " +
         std::to_string((p >> 3) & 1) + ", Size of Global Color Table " + std::to_string(p & 7);
}
std::string packed_image(std::uint8_t p) {
  return hex_byte(p) + ": Local Color Table Flag " + std::to_string(p >> 7) + ", Interlace Flag " +
         std::to_string((p >> 6) & 1) + ", Sort Flag " + std::to_string((p >> 5) & 1) +
         ", Size of Local Color Table " + std::to_string(p & 7);
}
std::string packed_control(std::uint8_t p) {
  // For example, 0x09 is binary 00001001: disposal method 2, user input 0, transparent color 1.
  return hex_byte(p) + ": Disposal Method " + std::to_string((p >> 2) & 7) + ", User Input Flag " +
         std::to_string((p >> 1) & 1) + ", Transparent Color Flag " + std::to_string(p & 1);
}

// Introducer, label and Block Size of an extension, and the head the Block Size counts: the
// fields `known` names when it is as long as they are, else one field.
template <typename Known>
void extension_head(Fields& f, std::size_t known_size, Known known) {
  f.byte_field("Extension Introducer");
  f.byte_field("Extension Label");
  // Without a Block Size byte there is nothing for byte(0) to read.
  if (f.left() == 0) return;
  const std::size_t size = f.byte(0);
  f.byte_field("Block Size");
  // Taken after the Block Size byte is consumed, so it marks where the head ends and the chain
  // begins. A head of another size than the known one skips the named fields and becomes one field
  // up to here.
  const std::size_t end = f.at() + size;
  if (size == known_size) known();
  if (f.at() < end)
    f.add("Head bytes", end - f.at(),
          [&] { return std::to_string(end - f.at()) + " bytes the Block Size counts"; });
}

}  // namespace

std::vector<BlockField> block_fields(std::string_view kind, std::span<const std::uint8_t> bytes) {
  std::vector<BlockField> out;
  Fields f(bytes, out);
  if (kind == "header") {
    f.text_field("Signature", 3);
    f.text_field("Version", 3);
  } else if (kind == "logical_screen") {
    f.u16_field("Logical Screen Width");
    f.u16_field("Logical Screen Height");
    f.add("Packed Fields", 1, [&] { return packed_screen(f.byte(0)); });
    f.byte_field("Background Color Index");
    f.byte_field("Pixel Aspect Ratio");
  } else if (kind == "color_table") {
    for (std::size_t i = 0; f.left() > 0; ++i) {
      // An entry takes at least one byte, so the loop ends; 7 bytes give entries 0 and 1 whole and
      // entry 2 cut short.
      f.add("Entry " + std::to_string(i), 3, [&] {
        std::string rgb = "#";
        for (std::size_t k = 0; k < 3; ++k) rgb.append(hex_byte(f.byte(k)), 2, 2);
        return rgb;
      });
    }
  } else if (kind == "graphic_control") {
    // The size must equal the widths named inside, here 1 + 2 + 1 = 4, for the cursor to stand on
    // the chain's first size byte afterwards.
    extension_head(f, 4, [&] {
      f.add("Packed Fields", 1, [&] { return packed_control(f.byte(0)); });
      f.add("Delay Time", 2, [&] { return std::to_string(f.u16(0)) + " hundredths"; });
      f.byte_field("Transparent Color Index");
    });
    f.chain(false);
  } else if (kind == "comment") {
    f.byte_field("Extension Introducer");
    f.byte_field("Extension Label");
    // Here no Block Size comes first: the chain follows the label directly.
    f.chain(true);
  } else if (kind == "plain_text") {
    extension_head(f, 12, [&] {
      f.u16_field("Text Grid Left Position");
      f.u16_field("Text Grid Top Position");
      f.u16_field("Text Grid Width");
      f.u16_field("Text Grid Height");
      f.byte_field("Character Cell Width");
      f.byte_field("Character Cell Height");
      f.byte_field("Text Foreground Color Index");
      f.byte_field("Text Background Color Index");
    });
    f.chain(true);
  } else if (kind == "application" || kind == "extension") {
    extension_head(f, 11, [&] {
      f.text_field("Application Identifier", 8);
      f.text_field("Application Authentication Code", 3);
    });
    f.chain(false);
  } else if (kind == "image") {
    f.byte_field("Image Separator");
    f.u16_field("Image Left Position");
    f.u16_field("Image Top Position");
    f.u16_field("Image Width");
    f.u16_field("Image Height");
    f.add("Packed Fields", 1, [&] { return packed_image(f.byte(0)); });
  } else if (kind == "image_data") {
    // This byte comes before the chain and must be taken first, or it would be read as a sub-block
    // size.
    f.byte_field("LZW Minimum Code Size");
    f.chain(false);
  } else if (kind == "trailer") {
    f.byte_field("Trailer");
  }
  // A kind without a layout above, such as "unexpected", gets all its bytes as this one field.
  f.rest("Bytes", kind == "unexpected" ? "bytes the walk takes as no block"
                                       : "bytes that begin no field of this block");
  return out;
}

}  // namespace inspector
