// What the checker reports: one finding per fault, with the offset of the first byte at fault,
// handed to a sink as it is found.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "textout/text_out.h"

namespace inspector {

enum class Severity : std::uint8_t {
  kNote,     // legal, yet known to trip decoders or surprise people
  kWarning,  // decoders show it, but not all alike, or not as it seems
  kError,    // a decoder may refuse the file, stop early or show wrong pixels
};

constexpr std::string_view severity_name(Severity s) {
  switch (s) {
    case Severity::kNote:
      return "note";
    case Severity::kWarning:
      return "warning";
    case Severity::kError:
      return "error";
  }
  return "error";
}

struct Finding {
  std::uint64_t offset = 0;  // the first byte at fault, from the start of the file
  Severity severity = Severity::kError;
  std::string_view name;     // the check's stable identifier, one of kChecks
  std::string_view message;  // lasts only for the call that hands the finding on
};

class FindingSink {
 public:
  virtual ~FindingSink() = default;
  virtual void finding(const Finding& f) = 0;
};

// Every check, by its name: the manual page lists them all with the reason for each severity.
struct CheckInfo {
  std::string_view name;
  Severity severity;
  // The first sentence of its entry in the manual page, without its stop: the text of its
  // rule in a SARIF log. A test holds the two equal.
  std::string_view what;
};

inline constexpr CheckInfo kChecks[] = {
    {"not-gif", Severity::kError, "The file does not begin with GIF"},
    {"unknown-version", Severity::kError, "The version is neither 87a nor 89a"},
    {"truncated", Severity::kError, "The file ends inside a block"},
    {"unknown-block", Severity::kError, "A byte where a block should begin begins none"},
    {"no-trailer", Severity::kWarning, "The file ends where a block could begin, with no Trailer"},
    {"after-trailer", Severity::kNote, "Bytes follow the Trailer"},
    {"block-size", Severity::kWarning,
     "A graphic control, plain text or application extension declares a Block Size other than 4, "
     "12 or 11 (and not 0, which is ambiguous-end)"},
    {"ambiguous-end", Severity::kError,
     "An extension other than a comment whose head has a Block Size of 0, or a NETSCAPE2.0 looping "
     "extension before the first image whose loop sub-block is its Block Terminator (after an "
     "image, decoders agree on its end, and it is loop-malformed)"},
    {"code-size", Severity::kError, "The LZW minimum code size is outside 2 to 8"},
    {"bad-code", Severity::kError, "An LZW code beyond the code table's next entry"},
    {"bad-code-past-image", Severity::kWarning,
     "An LZW code beyond the code table's next entry once the image has all its pixels"},
    {"too-few-pixels", Severity::kError,
     "The image data end, or reach their end code, before the image is full"},
    {"too-many-pixels", Severity::kWarning,
     "The image data give more pixels than width times height"},
    {"no-end-code", Severity::kWarning, "The image data end without an end code"},
    {"after-end-code", Severity::kNote, "Data bytes follow the byte that holds the end code"},
    {"table-full", Severity::kNote, "A code is read while the code table is full and not cleared"},
    {"no-leading-clear", Severity::kNote,
     "The image data begin with another code than the clear code"},
    {"index-range", Severity::kWarning,
     "A pixel's index lies beyond the color table in use (the message gives the largest)"},
    {"no-color-table", Severity::kWarning, "An image has neither a Local nor a Global Color Table"},
    {"empty-image", Severity::kError, "An image of zero width or height"},
    {"outside-screen", Severity::kWarning, "An image reaches outside the logical screen"},
    {"empty-screen", Severity::kWarning, "A logical screen of zero width or height"},
    {"background-index", Severity::kWarning,
     "The background color index lies beyond the Global Color Table"},
    {"no-image", Severity::kWarning, "The file holds no image"},
    {"graphic-control-twice", Severity::kWarning,
     "Two graphic control extensions before one image"},
    {"graphic-control-unused", Severity::kNote,
     "A graphic control extension with no image (or plain text) after it"},
    {"disposal", Severity::kWarning, "A disposal method of 4 to 7, which no decoder defines alike"},
    {"transparent-index", Severity::kNote,
     "The transparent index lies beyond the color table in use, so no pixel of the table's colors "
     "is transparent"},
    {"loop-twice", Severity::kWarning, "A second NETSCAPE2.0 loop sub-block (id 1)"},
    {"loop-malformed", Severity::kWarning, "The loop sub-block is not 3 data bytes with id 1"},
    {"unknown-extension", Severity::kNote, "An extension whose label is none of F9, FE, 01 and FF"},
    {"version-mismatch", Severity::kNote, "Extensions in a file that says 87a"},
    {"short-delay", Severity::kNote, "A frame delay of 0 or 1 hundredth of a second"},
    {"decoders-differ", Severity::kWarning,
     "The decoders that --frames models (see Frames as shown) show the file differently"},
};

constexpr const CheckInfo* find_check(std::string_view name) {
  for (const CheckInfo& c : kChecks) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// How --check writes its findings: one line each, "FILE:OFFSET:" or, for editors and the
// problem matchers of build systems, "FILE:1:COLUMN:" with the offset + 1 as the column; or one
// SARIF log for the whole run.
enum class FindingFormat : std::uint8_t { kText, kGcc, kSarif };

// The line forms: "FILE:OFFSET: SEVERITY: message [name]", or "FILE:1:OFFSET+1: ..." for kGcc.
// Controls of the file name are escaped, on a terminal or not: one finding is one line.
void put_finding(textout::TextOut& out, std::string_view file, const Finding& f,
                 FindingFormat format = FindingFormat::kText);

// What --check shows of what it finds: --severity and --format.
struct FindingsShown {
  Severity least = Severity::kNote;  // the least severe finding shown
  FindingFormat format = FindingFormat::kText;
  bool shows(Severity s) const { return s >= least; }
};

// The findings of a run, of every severity: those --severity hides too.
struct FindingCounts {
  std::uint64_t errors = 0, warnings = 0, notes = 0;
  void add(Severity s) {
    ++(s == Severity::kError ? errors : s == Severity::kWarning ? warnings : notes);
  }
  void add(const FindingCounts& o) {
    errors += o.errors;
    warnings += o.warnings;
    notes += o.notes;
  }
  std::uint64_t total() const { return errors + warnings + notes; }
};

// The last line of a check run on standard error, "306 files: 89 errors, 415 warnings, 780
// notes; 59 files with errors", each noun singular for 1.
std::string check_summary_line(std::uint64_t files, const FindingCounts& found,
                               std::uint64_t files_with_errors);

}  // namespace inspector
