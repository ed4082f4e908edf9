// Byte images of the GIF89a blocks that the builder writes and the inspector reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace gifstream {

inline constexpr std::uint8_t kImageSeparator = 0x2C;
inline constexpr std::uint8_t kExtensionIntroducer = 0x21;
inline constexpr std::uint8_t kTrailer = 0x3B;
inline constexpr std::uint8_t kBlockTerminator = 0x00;

inline constexpr std::uint8_t kGraphicControlLabel = 0xF9;
inline constexpr std::uint8_t kCommentLabel = 0xFE;
inline constexpr std::uint8_t kPlainTextLabel = 0x01;
inline constexpr std::uint8_t kApplicationExtensionLabel = 0xFF;

// Counts only the packed byte, the two delay bytes and the transparent index: 8 bytes in all, less
// introducer, label, this size byte and the terminator.
inline constexpr std::uint8_t kGraphicControlBlockSize = 4;
// The 15-byte head less its introducer, label and size byte; the text itself follows in sub-blocks
// of its own.
inline constexpr std::uint8_t kPlainTextBlockSize = 12;
inline constexpr std::uint8_t kApplicationBlockSize = 11;

inline constexpr std::string_view kSignature = "GIF";
inline constexpr std::string_view kVersion87a = "87a";
inline constexpr std::string_view kVersion89a = "89a";
inline constexpr std::string_view kNetscapeIdentifier = "NETSCAPE";
inline constexpr std::string_view kNetscapeAuthenticationCode = "2.0";
inline constexpr std::uint8_t kLoopSubBlockSize = 3;
inline constexpr std::uint8_t kLoopSubBlockId = 1;

// A sub-block's size is a single byte, and size 0 is the terminator, so its data run from 1 to 255
// bytes.
inline constexpr std::size_t kMaxSubBlockData = 255;
// One data sub-block with its size byte.
using SubBlockBuffer = std::array<std::uint8_t, kMaxSubBlockData + 1>;

inline constexpr std::size_t kColorEntrySize = 3;
inline constexpr std::size_t kMaxColorEntries = 256;

// Gives 2^(n+1) entries: field 0 means 2, field 7 means 256. The mask drops higher bits, so the
// result never exceeds kMaxColorEntries.
constexpr std::size_t color_table_entries(unsigned size_field) {
  return std::size_t{1} << ((size_field & 7u) + 1);
}
// Field 2 gives 8 entries, so 24 bytes; field 7 gives 768.
constexpr std::size_t color_table_bytes(unsigned size_field) {
  return kColorEntrySize * color_table_entries(size_field);
}

constexpr std::uint8_t low_byte(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
constexpr std::uint8_t high_byte(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
// The operands are promoted to int before the shift, so the high byte is not lost: le16(0x2C,
// 0x01) is 0x2C | 0x100 = 300.
constexpr std::uint16_t le16(std::uint8_t low, std::uint8_t high) {
  return static_cast<std::uint16_t>(low | (high << 8));
}

// A field of a packed byte.
struct BitField {
  // `shift` counts from the lowest bit; shift plus width has to stay within 8 for the field to lie
  // in the byte.
  unsigned shift, width;
};

// For packed 0xF7 and kColorResolution {4, 3}: 0xF7 >> 4 is 15, and 15 & 7 gives 7.
constexpr unsigned field(std::uint8_t packed, BitField f) {
  return (packed >> f.shift) & ((1u << f.width) - 1);
}
// Only the field's own bits change. A value too wide for it loses its upper bits rather than
// spilling into the neighbours: 9 in a 3-bit field is stored as 1.
constexpr std::uint8_t with_field(std::uint8_t packed, BitField f, unsigned v) {
  const unsigned mask = ((1u << f.width) - 1) << f.shift;
  return static_cast<std::uint8_t>((packed & ~mask) | ((v << f.shift) & mask));
}

// Logical Screen Descriptor packed byte.
inline constexpr BitField kGlobalColorTableSize{0, 3};
inline constexpr BitField kScreenSortFlag{3, 1};
inline constexpr BitField kColorResolution{4, 3};
inline constexpr BitField kGlobalColorTableFlag{7, 1};
// Image Descriptor packed byte.
inline constexpr BitField kLocalColorTableSize{0, 3};
inline constexpr BitField kImageReserved{3, 2};
inline constexpr BitField kImageSortFlag{5, 1};
inline constexpr BitField kInterlaceFlag{6, 1};
inline constexpr BitField kLocalColorTableFlag{7, 1};
// The display row of the n-th row in the stream of an interlaced image of `height` rows: every
// 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
constexpr std::uint32_t interlaced_row(std::uint32_t n, std::uint32_t height) {
  // Rounded-up counts of the rows in each of the first three passes. Height 10 gives 2, 1 and 2
  // rows (0 and 8; 4; 2 and 6), leaving 5 odd rows for the last. The amounts added before dividing
  // make a pass empty where the image is too short to reach its first row: height 4 has pass2 = 7
  // / 8 = 0.
  const std::uint32_t pass1 = (height + 7) / 8, pass2 = (height + 3) / 8, pass3 = (height + 1) / 4;
  if (n < pass1) return n * 8;
  n -= pass1;
  if (n < pass2) return n * 8 + 4;
  n -= pass2;
  if (n < pass3) return n * 4 + 2;
  // n has to be below height: for height 10, n = 9 gives the last row, 9, and n = 10 would give
  // 11.
  return (n - pass3) * 2 + 1;
}
static_assert(interlaced_row(1, 10) == 8 && interlaced_row(2, 10) == 4 &&
              interlaced_row(3, 10) == 2 && interlaced_row(9, 10) == 9);
// Graphic Control Extension packed byte.
inline constexpr BitField kTransparentColorFlag{0, 1};
inline constexpr BitField kUserInputFlag{1, 1};
inline constexpr BitField kDisposalMethod{2, 3};
inline constexpr BitField kGraphicControlReserved{5, 3};

// Method 2 shifted by 2 is 0x08, and the transparency flag in bit 0 has to survive: 0x08 | 0x01 =
// 0x09.
static_assert(with_field(0x01, kDisposalMethod, 2) == 0x09);

struct Header {
  static constexpr std::size_t kSize = 6;
  std::array<std::uint8_t, 3> signature{'G', 'I', 'F'};
  std::array<std::uint8_t, 3> version{'8', '9', 'a'};

  std::array<std::uint8_t, kSize> encode() const;
  static Header decode(std::span<const std::uint8_t, kSize> b);
  bool has_gif_signature() const;
  bool has_known_version() const;
  bool is_version_87a() const;
};

struct LogicalScreenDescriptor {
  // Bytes in the stream: two 16-bit sides and three single bytes. The struct itself may hold
  // padding, so copying it whole is no substitute for encode().
  static constexpr std::size_t kSize = 7;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t packed = 0;
  std::uint8_t background_color_index = 0;
  std::uint8_t pixel_aspect_ratio = 0;

  std::array<std::uint8_t, kSize> encode() const;
  static LogicalScreenDescriptor decode(std::span<const std::uint8_t, kSize> b);
};

struct ColorTableEntry {
  static constexpr std::size_t kSize = kColorEntrySize;
  std::uint8_t red = 0, green = 0, blue = 0;

  std::array<std::uint8_t, kSize> encode() const { return {red, green, blue}; }
  static ColorTableEntry decode(std::span<const std::uint8_t, kSize> b) {
    return {b[0], b[1], b[2]};
  }
};

struct ImageDescriptor {
  static constexpr std::size_t kSize = 10;
  std::uint16_t left = 0;
  std::uint16_t top = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t packed = 0;

  std::array<std::uint8_t, kSize> encode() const;
  static ImageDescriptor decode(std::span<const std::uint8_t, kSize> b);
  // Lets the compositor compare its state member by member, which covers the image being drawn and
  // the one before.
  bool operator==(const ImageDescriptor&) const = default;
};

struct GraphicControlExtension {
  static constexpr std::size_t kSize = 8;
  // Stored rather than fixed, so a block read with another size can be told from a well-formed
  // one.
  std::uint8_t block_size = kGraphicControlBlockSize;
  std::uint8_t packed = 0;
  std::uint16_t delay_time = 0;  // 1/100 s
  std::uint8_t transparent_color_index = 0;
  std::uint8_t terminator = kBlockTerminator;

  std::array<std::uint8_t, kSize> encode() const;
  static GraphicControlExtension decode(std::span<const std::uint8_t, kSize> b);
  bool operator==(const GraphicControlExtension&) const = default;
};

struct CommentExtensionHead {
  static constexpr std::size_t kSize = 2;
  std::array<std::uint8_t, kSize> encode() const { return {kExtensionIntroducer, kCommentLabel}; }
};

struct PlainTextExtensionHead {
  static constexpr std::size_t kSize = 15;
  std::uint8_t block_size = kPlainTextBlockSize;
  std::uint16_t grid_left = 0;
  std::uint16_t grid_top = 0;
  std::uint16_t grid_width = 0;
  std::uint16_t grid_height = 0;
  std::uint8_t cell_width = 0;
  std::uint8_t cell_height = 0;
  std::uint8_t foreground_color_index = 0;
  std::uint8_t background_color_index = 0;

  std::array<std::uint8_t, kSize> encode() const;
  static PlainTextExtensionHead decode(std::span<const std::uint8_t, kSize> b);
};

struct ApplicationExtensionHead {
  static constexpr std::size_t kSize = 14;
  std::uint8_t label = kApplicationExtensionLabel;  // other labels are read through this layout
  std::uint8_t block_size = kApplicationBlockSize;
  std::array<std::uint8_t, 8> identifier{};
  std::array<std::uint8_t, 3> authentication_code{};

  std::array<std::uint8_t, kSize> encode() const;
  static ApplicationExtensionHead decode(std::span<const std::uint8_t, kSize> b);
  // Text fields are taken byte for byte; a shorter text is zero-filled on the right.
  static ApplicationExtensionHead from_text(std::string_view identifier, std::string_view code);
  bool is_netscape() const;
  bool is_netscape_looping() const;
};

// The NETSCAPE2.0 loop sub-block: size 3, id 1, loop count.
struct LoopSubBlock {
  static constexpr std::size_t kSize = 4;
  std::uint8_t size = kLoopSubBlockSize;
  std::uint8_t id = kLoopSubBlockId;
  // By the NETSCAPE convention, 0 means loop without end.
  std::uint16_t loop_count = 0;

  std::array<std::uint8_t, kSize> encode() const {
    return {size, id, low_byte(loop_count), high_byte(loop_count)};
  }
  static LoopSubBlock decode(std::span<const std::uint8_t, kSize> b) {
    return {b[0], b[1], le16(b[2], b[3])};
  }
};

}  // namespace gifstream
