/*
 * Converts the fixed-size GIF blocks between structs and the exact bytes of the stream. An encode
 * lists its fields in stream order, with 16-bit values split low byte first, and the matching
 * decode picks them up at the same offsets, so the two must change together. Each decode takes a
 * span whose length is part of its type and checks none of the values it reads. Tests such as
 * has_gif_signature() are separate calls for whoever needs them.
 */
#include "gifstream/blocks.h"

#include <algorithm>

namespace gifstream {

namespace {
// The four-iterator std::equal compares lengths too, so a text that is only a prefix does not
// match. The cast keeps bytes from 0x80 up comparable where char is signed.
bool equals_text(std::span<const std::uint8_t> bytes, std::string_view text) {
  return std::equal(bytes.begin(), bytes.end(), text.begin(), text.end(),
                    [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); });
}
}  // namespace

std::array<std::uint8_t, Header::kSize> Header::encode() const {
  return {signature[0], signature[1], signature[2], version[0], version[1], version[2]};
}

Header Header::decode(std::span<const std::uint8_t, kSize> b) {
  Header h;
  std::copy_n(b.begin(), 3, h.signature.begin());
  std::copy_n(b.begin() + 3, 3, h.version.begin());
  return h;
}

bool Header::has_gif_signature() const { return equals_text(signature, kSignature); }

bool Header::has_known_version() const {
  return equals_text(version, kVersion87a) || equals_text(version, kVersion89a);
}

bool Header::is_version_87a() const { return equals_text(version, kVersion87a); }

std::array<std::uint8_t, LogicalScreenDescriptor::kSize> LogicalScreenDescriptor::encode() const {
  return {low_byte(width), high_byte(width),       low_byte(height),  high_byte(height),
          packed,          background_color_index, pixel_aspect_ratio};
}

LogicalScreenDescriptor LogicalScreenDescriptor::decode(std::span<const std::uint8_t, kSize> b) {
  // Braces fill the members in declaration order, so reordering the struct's fields would change
  // what is read. Width bytes 2C 01 give 0x012C = 300.
  return {le16(b[0], b[1]), le16(b[2], b[3]), b[4], b[5], b[6]};
}

std::array<std::uint8_t, ImageDescriptor::kSize> ImageDescriptor::encode() const {
  return {kImageSeparator, low_byte(left),   high_byte(left),  low_byte(top),     high_byte(top),
          low_byte(width), high_byte(width), low_byte(height), high_byte(height), packed};
}

ImageDescriptor ImageDescriptor::decode(std::span<const std::uint8_t, kSize> b) {
  // b[0], the separator, has no member to hold it: the caller has to recognise it, and encode()
  // writes the constant back.
  return {le16(b[1], b[2]), le16(b[3], b[4]), le16(b[5], b[6]), le16(b[7], b[8]), b[9]};
}

std::array<std::uint8_t, GraphicControlExtension::kSize> GraphicControlExtension::encode() const {
  return {kExtensionIntroducer,  kGraphicControlLabel,    block_size, packed, low_byte(delay_time),
          high_byte(delay_time), transparent_color_index, terminator};
}

GraphicControlExtension GraphicControlExtension::decode(std::span<const std::uint8_t, kSize> b) {
  // The introducer and label in b[0] and b[1] are dropped, but the size byte and terminator are
  // kept as read, so unusual values survive a decode and encode.
  return {b[2], b[3], le16(b[4], b[5]), b[6], b[7]};
}

std::array<std::uint8_t, PlainTextExtensionHead::kSize> PlainTextExtensionHead::encode() const {
  return {kExtensionIntroducer,  kPlainTextLabel,        block_size,
          low_byte(grid_left),   high_byte(grid_left),   low_byte(grid_top),
          high_byte(grid_top),   low_byte(grid_width),   high_byte(grid_width),
          low_byte(grid_height), high_byte(grid_height), cell_width,
          cell_height,           foreground_color_index, background_color_index};
}

PlainTextExtensionHead PlainTextExtensionHead::decode(std::span<const std::uint8_t, kSize> b) {
  return {b[2],
          le16(b[3], b[4]),
          le16(b[5], b[6]),
          le16(b[7], b[8]),
          le16(b[9], b[10]),
          b[11],
          b[12],
          b[13],
          b[14]};
}

std::array<std::uint8_t, ApplicationExtensionHead::kSize> ApplicationExtensionHead::encode() const {
  std::array<std::uint8_t, kSize> b{kExtensionIntroducer, label, block_size};
  std::copy(identifier.begin(), identifier.end(), b.begin() + 3);
  // Offset 11 follows 3 head bytes and 8 identifier bytes; 3 more end the block at 14.
  std::copy(authentication_code.begin(), authentication_code.end(), b.begin() + 11);
  return b;
}

ApplicationExtensionHead ApplicationExtensionHead::decode(std::span<const std::uint8_t, kSize> b) {
  ApplicationExtensionHead h;
  h.label = b[1];
  h.block_size = b[2];
  std::copy_n(b.begin() + 3, 8, h.identifier.begin());
  std::copy_n(b.begin() + 11, 3, h.authentication_code.begin());
  return h;
}

ApplicationExtensionHead ApplicationExtensionHead::from_text(std::string_view id,
                                                             std::string_view code) {
  ApplicationExtensionHead h;
  // Text past the field's length is cut off: an identifier of ten characters keeps its first
  // eight.
  for (std::size_t i = 0; i < h.identifier.size() && i < id.size(); ++i)
    h.identifier[i] = static_cast<std::uint8_t>(id[i]);
  for (std::size_t i = 0; i < h.authentication_code.size() && i < code.size(); ++i)
    h.authentication_code[i] = static_cast<std::uint8_t>(code[i]);
  return h;
}

bool ApplicationExtensionHead::is_netscape() const {
  return equals_text(identifier, kNetscapeIdentifier);
}

bool ApplicationExtensionHead::is_netscape_looping() const {
  return is_netscape() && equals_text(authentication_code, kNetscapeAuthenticationCode);
}

}  // namespace gifstream
