/*
 * Compiles setimagedescriptor and the sections that follow it. The nine numbers supply the Image
 * Descriptor, the optional local color table and the code size byte, written in that order because
 * a GIF decoder expects it; the sub-block section comes last.
 */
#include <array>

#include "builder/scan.h"
#include "builder/statement.h"
#include "builder/writers.h"
#include "gifstream/blocks.h"

namespace builder {

gifstream::ImageDescriptor image_descriptor_of(std::span<const std::int32_t, 9> v) {
  using gifstream::with_field;
  gifstream::ImageDescriptor id;
  // Narrowing keeps the low bits: 65537 becomes 1 and -1 becomes 65535.
  id.left = static_cast<std::uint16_t>(v[0]);
  id.top = static_cast<std::uint16_t>(v[1]);
  id.width = static_cast<std::uint16_t>(v[2]);
  id.height = static_cast<std::uint16_t>(v[3]);
  std::uint8_t packed = 0;
  // A size value of 9 is cut to its low three bits, 1, and so declares 4 entries.
  packed = with_field(packed, gifstream::kLocalColorTableSize, static_cast<unsigned>(v[4]));
  packed = with_field(packed, gifstream::kImageSortFlag, v[5] != 0);
  packed = with_field(packed, gifstream::kInterlaceFlag, v[6] != 0);
  packed = with_field(packed, gifstream::kLocalColorTableFlag, v[7] != 0);
  id.packed = packed;
  return id;
}

Result write_image(std::string_view line, ScriptReader& script, OutputSink& out) {
  const auto value = parse_statement(line, kImageDescriptorKeyword.size());
  if (!value) return kImageNoSeparator;
  if (value->empty()) return kImageNoValues;
  std::array<std::int32_t, 9> v{};
  if (scan_decimals(*value, v, script.profile().value_bits) < static_cast<int>(v.size()))
    return kImageTooFewValues;

  const gifstream::ImageDescriptor id = image_descriptor_of(v);
  if (!out.write(id.encode())) return kImageWriteFailed;
  // A failure in the table section ends the statement before the code size byte is written.
  if (v[7] != 0) {
    if (const Result r = read_color_table_section(script, out, v[4]); r != kOk) return r;
  }
  out.write_byte(static_cast<std::uint8_t>(v[8]));  // untested: seen as the output's failure
  return read_sub_block_section(script, out);
}

}  // namespace builder
