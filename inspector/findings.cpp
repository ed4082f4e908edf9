/*
 * Turns what the checker found into text: put_finding writes one finding as one line through the
 * caller's TextOut, and check_summary_line joins the run's counts into a closing line. Neither
 * keeps state between calls.
 */
#include "inspector/findings.h"

namespace inspector {

void put_finding(textout::TextOut& out, std::string_view file, const Finding& f,
                 FindingFormat format) {
  out.put_line_text(file);
  out.put(':');
  const bool gcc = format == FindingFormat::kGcc;
  if (gcc) out.put("1:");
  // A 64-bit number has at most 20 digits, so 24 bytes hold it. The digits come out last first and
  // are copied in reverse.
  char* p = out.reserve(24);
  char digits[20];
  std::size_t n = 0;
  std::uint64_t v = gcc ? f.offset + 1 : f.offset;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *p++ = digits[--n];
  out.commit(p);
  out.put(": ");
  out.put(severity_name(f.severity));
  out.put(": ");
  out.put_text(f.message);
  out.put(" [");
  out.put(f.name);
  out.put("]\n");
}

namespace {

std::string counted(std::uint64_t n, std::string_view noun, std::string_view after = {}) {
  std::string s = std::to_string(n);
  s += ' ';
  s += noun;
  // Zero takes the plural too: "0 files".
  if (n != 1) s += 's';
  s += after;
  return s;
}

}  // namespace

std::string check_summary_line(std::uint64_t files, const FindingCounts& found,
                               std::uint64_t files_with_errors) {
  return counted(files, "file") + ": " + counted(found.errors, "error") + ", " +
         counted(found.warnings, "warning") + ", " + counted(found.notes, "note") + "; " +
         counted(files_with_errors, "file", " with errors") + "\n";
}

}  // namespace inspector
