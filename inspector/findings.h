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
  std::string_view what;  // one line, for the manual page and the tests
};

inline constexpr CheckInfo kChecks[] = {
    {"not-gif", Severity::kError, "the file does not begin with the signature GIF"},
    {"unknown-version", Severity::kError, "the version is neither 87a nor 89a"},
    {"truncated", Severity::kError, "the file ends inside a block"},
    {"unknown-block", Severity::kError, "a byte where a block should begin begins none"},
    {"no-trailer", Severity::kWarning, "the file ends where a block could begin, with no Trailer"},
    {"after-trailer", Severity::kNote, "bytes follow the Trailer"},
    {"block-size", Severity::kWarning, "a fixed-size block declares a wrong Block Size"},
    {"ambiguous-end", Severity::kError,
     "an extension whose head or loop sub-block is a Block Terminator: decoders differ on where "
     "it ends"},
    {"code-size", Severity::kError, "an LZW minimum code size outside 2 to 8"},
    {"bad-code", Severity::kError, "an LZW code beyond the next table entry"},
    {"bad-code-past-image", Severity::kWarning,
     "an LZW code beyond the next table entry, after the image's last pixel"},
    {"too-few-pixels", Severity::kError, "the image data hold fewer pixels than the image has"},
    {"too-many-pixels", Severity::kWarning, "the image data hold more pixels than the image has"},
    {"no-end-code", Severity::kWarning, "the image data end without an end code"},
    {"after-end-code", Severity::kNote, "data follow the end code of an image"},
    {"table-full", Severity::kNote, "the code table is left full and not cleared"},
    {"no-leading-clear", Severity::kNote, "the image data begin without a clear code"},
    {"index-range", Severity::kWarning, "a pixel's index lies beyond the colour table in use"},
    {"no-color-table", Severity::kWarning, "an image has no colour table at all"},
    {"empty-image", Severity::kError, "an image of zero width or height"},
    {"outside-screen", Severity::kWarning, "an image reaches outside the logical screen"},
    {"empty-screen", Severity::kWarning, "a logical screen of zero width or height"},
    {"background-index", Severity::kWarning,
     "the background index lies beyond the Global Color Table"},
    {"no-image", Severity::kWarning, "the file holds no image"},
    {"graphic-control-twice", Severity::kWarning,
     "two graphic control extensions before one image"},
    {"graphic-control-unused", Severity::kNote,
     "a graphic control extension with no image after it"},
    {"disposal", Severity::kWarning, "a disposal method of 4 to 7"},
    {"transparent-index", Severity::kNote, "a transparent index beyond the colour table"},
    {"loop-twice", Severity::kWarning, "a second loop extension"},
    {"loop-malformed", Severity::kWarning,
     "a loop extension whose sub-block is not 3 bytes of id 1"},
    {"unknown-extension", Severity::kNote, "an extension of a label that no decoder knows"},
    {"version-mismatch", Severity::kNote, "GIF89a blocks in a file that says 87a"},
    {"short-delay", Severity::kNote, "a frame delay of 0 or 1 hundredth of a second"},
    {"decoders-differ", Severity::kWarning,
     "the decoders that --frames models show different frames, pixels or times"},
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
