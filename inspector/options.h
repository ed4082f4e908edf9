// What a run lists and which blocks its copy leaves out, and the command line that sets them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/program.h"
#include "inspector/edits.h"
#include "inspector/findings.h"

namespace inspector {

struct Options {
  bool single_line = false;
  bool strip_comments = false;
  bool strip_unknown = false;
  bool strip_plain_text = false;
  bool strip_graphic_control = false;
  bool strip_netscape_loops = false;
  // Read on past the Trailer and a byte that begins no block, for Listing::rest_of_input.
  bool read_to_end = false;
  Edits edits{};  // made after the strips: a block that a strip leaves out is not edited

  bool strips_anything() const {
    return strip_comments || strip_unknown || strip_plain_text || strip_graphic_control ||
           strip_netscape_loops;
  }
};

// What a run does with the files it is given. The listing (and copy) takes one input and an
// optional output; modes that take any number of inputs and no output go beside it.
enum class Mode {
  kList,
  kCheck,   // --check: the findings of every name
  kJson,    // --json: the listing for programs of every name, and of every name in a list
  kFrames,  // --frames PATTERN or --sheet OUT: the frames of one GIF as shown, as PNG files,
            // raw RGBA, or one PNG of them all
  kDiff,    // --diff A B: how two GIFs differ, in lines or (with --json) JSON Lines
  kHtml,    // --html FILE: the page of one GIF for a person, on standard output
  kRepair,  // --repair IN OUT [--patch FILE]: the repaired copy and its edits
  kUndo,    // --undo IN PATCH OUT: the file a repair's patch was made from
};

struct CommandLine {
  bool no_arguments = false;
  cli::LongWords long_words;  // --help, --version, and any unknown one
  bool quiet = false;         // Q: no banner and no plan
  bool no_listing = false;    // --no-listing: the copy's warnings go to standard error
  std::string edit_problem;   // the first edit option whose value is missing or wrong
  bool force = false;         // F: overwrite a file that is not a GIF
  Mode mode = Mode::kList;
  std::string unknown_word;     // the first unknown --word: a usage error
  std::string ignored_letters;  // option letters that mean nothing, each named in a warning
  Options options;
  std::vector<std::string> names;  // every name, in order; "-" is standard input
  // kList: the first name and the second; three or more names are a usage error. kCheck takes
  // them all from `names`.
  std::optional<std::string> input_name;
  std::string output_name;  // empty for none
  // --check (kCheck, or kJson with the findings), and the list of --files-from LIST ("-" is
  // standard input) of kCheck and kJson: one name a line, or with -0 (--null) each name ended
  // by a NUL byte.
  bool check = false;
  // --severity LEVEL and --format NAME, for --check (--severity for --json --check too). A
  // value that names none is kept in `check_output_problem`.
  FindingsShown shown;
  bool format_given = false, severity_given = false;
  std::string check_output_problem;
  std::optional<std::string> files_from;
  bool files_from_unnamed = false;  // --files-from was the last word
  bool null_separated = false;
  // --jobs N of kCheck and kJson: the files checked or listed at once (0, as no --jobs: one).
  // jobs_problem: the value is missing or no number from 0 to kMaxJobs.
  static constexpr unsigned kMaxJobs = 256;
  unsigned jobs = 1;
  bool jobs_given = false;
  bool jobs_problem = false;
  // kFrames: --frames PATTERN ("-": raw RGBA on standard output), --frame N (from 1),
  // --profile NAME, --sheet OUT ("-": standard output) instead of --frames. A word that names
  // none leaves its field empty and the `unnamed` flag set.
  std::optional<std::string> frames_pattern;
  std::optional<std::string> frame_number;
  std::optional<std::string> profile;
  std::optional<std::string> sheet_name;
  bool frames_word_unnamed = false;
  bool diff_json = false;               // kDiff with --json
  bool html_beside_other_mode = false;  // --html with --json, --diff, --frames or --sheet
  // kRepair: --patch FILE; patch_unnamed: --patch was the last word.
  std::optional<std::string> patch_name;
  bool patch_unnamed = false;
  bool repair_beside = false;  // --repair or --undo with another mode's word

  bool usage_error() const { return !usage_problem().empty(); }
  // What makes the command line a usage error, in words; empty when nothing does.
  std::string usage_problem() const;
};

// A --frames pattern: the text before and after its one number, padded with zeros to `width`.
struct FramePattern {
  std::string before, after;
  unsigned width = 0;
  bool numbered = false;  // it holds a number (%d, %03d); otherwise `before` is the whole name
  std::string name(std::uint64_t number) const;
};
// Null when the text holds a '%' that begins no %d, %Nd or %0Nd (and no %%), or two numbers.
std::optional<FramePattern> parse_frame_pattern(std::string_view text);
// A frame number from 1, or null.
std::optional<std::uint64_t> frame_number_value(std::string_view text);

// words[0] is the program's own name.
CommandLine parse_command_line(std::span<const std::string_view> words);

}  // namespace inspector
