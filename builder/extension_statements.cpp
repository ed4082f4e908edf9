/*
 * Compiles three one-line statements into GIF extensions: graphic control, comment and plain text.
 * Each writer splits off the value part, gives a separate code for a missing separator or missing
 * values, and writes only after these checks. The two that carry text share write_text_chain,
 * whose writes report nothing to the caller. Plain text also takes the following script line from
 * the reader.
 */
#include <array>

#include "builder/language.h"
#include "builder/scan.h"
#include "builder/statement.h"
#include "builder/writers.h"
#include "gifstream/blocks.h"

namespace builder {

namespace {
// A text as one data sub-block and the Block Terminator; untested writes.
void write_text_chain(std::string_view text, OutputSink& out) {
  // Cut before the size byte is written, so size and data agree: a text of 300 bytes is written as
  // its first 254.
  text = text.substr(0, kMaxText);
  out.write_byte(static_cast<std::uint8_t>(text.size()));
  // The size byte 0 already serves as the terminator; a second one would be a stray byte in the
  // GIF.
  if (text.empty()) return;
  std::array<std::uint8_t, kMaxText + 1> bytes;
  std::copy(text.begin(), text.end(), bytes.begin());
  // The array has one spare byte for this, so "abc" goes out as 03, then 61 62 63 00.
  bytes[text.size()] = gifstream::kBlockTerminator;
  out.write({bytes.data(), text.size() + 1});
}
}  // namespace

Result write_graphic_control(std::string_view line, OutputSink& out, const Profile& profile) {
  using gifstream::with_field;
  const auto value = parse_statement(line, kGraphicControlKeyword.size());
  if (!value) return kGraphicControlNoSeparator;
  if (value->empty()) return kGraphicControlNoValues;
  std::array<std::int32_t, 5> v{};
  // The values 1 0 2 10 give a count of 4 and are refused before anything is written.
  if (scan_decimals(*value, v, profile.value_bits) < static_cast<int>(v.size()))
    return kGraphicControlTooFewValues;
  gifstream::GraphicControlExtension gce;
  std::uint8_t packed = 0;
  // In the GIF89a layout, the values 1 0 2 give 1 + 2 * 4 = 09.
  packed = with_field(packed, gifstream::kTransparentColorFlag, v[0] != 0);
  packed = with_field(packed, gifstream::kUserInputFlag, v[1] != 0);
  packed = with_field(packed, gifstream::kDisposalMethod, static_cast<unsigned>(v[2]));
  gce.packed = packed;
  gce.delay_time = static_cast<std::uint16_t>(v[3]);
  gce.transparent_color_index = static_cast<std::uint8_t>(v[4]);
  return out.write(gce.encode()) ? kOk : kGraphicControlWriteFailed;
}

Result write_comment(std::string_view line, OutputSink& out, const Profile& profile) {
  // Removed first so that it does not become part of the value, whose length is written.
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  const auto value = parse_statement(line, kCommentKeyword.size());
  if (!value) return kCommentNoSeparator;
  if (value->empty() && !profile.accepts_empty_comment) return kCommentEmpty;
  // Not tested, so kOk is returned even if this write is refused; the run then ends with
  // kOutputFailed.
  out.write(gifstream::CommentExtensionHead{}.encode());
  write_text_chain(*value, out);
  return kOk;
}

Result write_plain_text(std::string_view line, ScriptReader& script, OutputSink& out) {
  const auto value = parse_statement(line, kPlainTextKeyword.size());
  if (!value) return kPlainTextNoSeparator;
  if (value->empty()) return kPlainTextNoValues;
  std::array<std::int32_t, 8> v{};
  if (scan_decimals(*value, v, script.profile().value_bits) < static_cast<int>(v.size()))
    return kPlainTextTooFewValues;
  gifstream::PlainTextExtensionHead head;
  head.grid_left = static_cast<std::uint16_t>(v[0]);
  head.grid_top = static_cast<std::uint16_t>(v[1]);
  head.grid_width = static_cast<std::uint16_t>(v[2]);
  head.grid_height = static_cast<std::uint16_t>(v[3]);
  head.cell_width = static_cast<std::uint8_t>(v[4]);
  head.cell_height = static_cast<std::uint8_t>(v[5]);
  head.foreground_color_index = static_cast<std::uint8_t>(v[6]);
  head.background_color_index = static_cast<std::uint8_t>(v[7]);
  if (!out.write(head.encode())) return kPlainTextWriteFailed;

  // The next line is the text, whatever it holds; it is counted even when the script has
  // ended, and then the text is empty.
  const bool have_text = script.read_piece();
  script.count_line(script.profile().reports_plain_text_line ? ScriptReader::Progress::kErr
                                                             : ScriptReader::Progress::kNone);
  // Stays empty if the script has ended, and the extension still gets its closing 00.
  std::string_view text;
  if (have_text) {
    script.cut_line_feed();
    text = script.line();
  }
  write_text_chain(text, out);
  return kOk;
}

}  // namespace builder
