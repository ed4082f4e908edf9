#include "builder/scan.h"
#include "builder/statement.h"
#include "builder/warnings.h"
#include "builder/writers.h"
#include "gifstream/blocks.h"

namespace builder {

namespace {
// The data always begin at the fourth column, whatever the first three hold.
constexpr std::size_t kDataColumn = 3;

// The common shape, "XX " per byte: two hex digits and a blank, three characters at a time while
// they last; the count read. It stops at the first word of any other shape, or at a last word with
// no blank after it, for the full step to read; up to there it reads what the full step would.
inline std::int32_t read_plain_bytes(Cursor& d, std::uint8_t* to, std::int32_t count) {
  const std::int32_t fit = static_cast<std::int32_t>((d.end - d.p) / 3);  // whole "XX " in the line
  const std::int32_t n = std::min(count, fit);
  const char* p = d.p;
  std::uint8_t* o = to;
  for (std::uint8_t* const stop = to + n; o != stop; ++o, p += 3) {
    const int v = hex_pair(p[0], p[1]);
    if (v < 0 || p[2] != ' ') break;
    *o = static_cast<std::uint8_t>(v);
  }
  d.p = p;
  return static_cast<std::int32_t>(o - to);
}

Result write_sub_block_line(std::string_view line, OutputSink& out) {
  Cursor c(line);
  std::int32_t size = 0;
  if (!scan_hex2(c, size) || size < 0) return kSubBlockNoSize;  // a signed size means nothing
  if (size == 0) return out.write_byte(0) ? kOk : kSubBlockWriteFailed;
  gifstream::SubBlockBuffer block;
  block[0] = static_cast<std::uint8_t>(size);
  Cursor d(line.substr(std::min(kDataColumn, line.size())));
  std::int32_t i = 1;
  while (i <= size) {
    d.skip_space();
    i += read_plain_bytes(d, block.data() + i, size - i + 1);
    if (i > size) break;
    std::int32_t byte = 0;
    if (d.at_end() || !scan_hex2_fast(d, byte)) return kSubBlockTooFewBytes;
    block[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(byte);
    d.skip_word();  // only the first two digits of a word count
  }
  return out.write({block.data(), static_cast<std::size_t>(size) + 1}) ? kOk : kSubBlockWriteFailed;
}
}  // namespace

Result read_sub_block_section(ScriptReader& script, OutputSink& out) {
  script.begin_section(Subject::kSubBlockSection);
  while (script.read_line()) {
    script.cut_line_feed();
    const std::string_view line = script.line();
    if (line.empty()) continue;
    if (keyword_test(line, kEndSetKeyword)) {
      out.write_byte(gifstream::kBlockTerminator);  // untested: seen as the output's failure
      return kOk;
    }
    if (const Result r = write_sub_block_line(line, out); r != kOk) {
      if (const StatementKeyword* k = statement_keyword(line); k && r == kSubBlockNoSize)
        warn_statement_in_section(script, k->keyword, subject_name(Subject::kSubBlockSection));
      return r;
    }
  }
  return kOk;  // the script ended inside the chain: no Block Terminator
}

}  // namespace builder
