// A block's bytes by field, for a view that shows them side by side with their names: each
// field its place in the block, its name and its value in words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace inspector {

struct BlockField {
  std::size_t start = 0, length = 0;  // within the block's bytes
  std::string name;
  std::string value;
};

// The sub-blocks of a chain named one by one; the rest of the chain is one field.
inline constexpr std::size_t kNamedSubBlocks = 4;

// The fields of `bytes`, the first bytes of a block of the JSON listing's kind `kind` (header,
// logical_screen, color_table, graphic_control, comment, application, plain_text, extension,
// image, image_data, trailer, unexpected). They cover `bytes` in order, from 0 to its end,
// whether the block is whole or cut short or only its beginning is given.
std::vector<BlockField> block_fields(std::string_view kind, std::span<const std::uint8_t> bytes);

}  // namespace inspector
