/*
 * Turns the argument words into a CommandLine and then judges whether they make sense together.
 * parse_command_line goes through the words once, left to right, and refuses nothing: a missing or
 * bad value is noted in a field of the result. Only after the last word is the mode settled, so
 * that --diff, --repair and --html work wherever they stand. CommandLine::usage_problem then reads
 * those fields and gives the first complaint as a line for the user, or an empty string when there
 * is none.
 */
#include "inspector/options.h"

#include "cli/output.h"
#include "cli/program.h"
#include "gifstream/compositor.h"

namespace inspector {
namespace {

// Each character after the first is a letter of its own, so "-cx" sets strip_comments and leaves x
// among the ignored letters.
void apply_option_letters(std::string_view word, CommandLine& cl) {
  Options& o = cl.options;
  for (const char typed : word.substr(1)) {
    char c = typed;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    switch (c) {
      case '1':
        o.single_line = true;
        break;
      case 'C':
        o.strip_comments = true;
        break;
      case 'U':
        o.strip_unknown = true;
        break;
      case 'T':
        o.strip_plain_text = true;
        break;
      case 'G':
        o.strip_graphic_control = true;
        break;
      case 'N':
        o.strip_netscape_loops = true;
        break;
      case 'A':
        o.strip_comments = o.strip_unknown = o.strip_plain_text = o.strip_graphic_control =
            o.strip_netscape_loops = true;
        break;
      case 'Q':
        cl.quiet = true;
        break;
      case 'F':
        cl.force = true;
        break;
      default:
        cl.ignored_letters += typed;  // the run goes on without it, and says so
        break;
    }
  }
}

// No option letter is '/' or '.', so a '/' word holding either is a path such as /home/me/out.gif.
bool is_option_word(std::string_view w) {
  // A word that names standard input is a file name even if it begins with '-', so it is ruled out
  // before the first character is looked at.
  if (w.empty() || cli::names_standard_input(w)) return false;
  if (w[0] == '-') return true;
  // The search starts at 1 to pass over the leading slash: "/cu" is a word of letters, "/out.gif"
  // a name because of its dot.
  return w[0] == '/' && w.find_first_of("/.", 1) == std::string_view::npos;
}

// --severity LEVEL or --format NAME at words[i], its value taken: false for another word.
bool take_check_output_word(std::span<const std::string_view> words, std::size_t& i,
                            CommandLine& cl) {
  const std::string_view w = words[i];
  if (w != "--severity" && w != "--format") return false;
  const bool severity = w == "--severity";
  (severity ? cl.severity_given : cl.format_given) = true;
  // Moving `i` moves the caller's loop too, so the value is not read again as a word. It is taken
  // whatever it looks like; with no word left it is empty, which matches no level or format and is
  // noted as a problem.
  const std::string_view value = i + 1 < words.size() ? words[++i] : std::string_view{};
  if (severity && (value == "error" || value == "warning" || value == "note")) {
    cl.shown.least = value == "error"     ? Severity::kError
                     : value == "warning" ? Severity::kWarning
                                          : Severity::kNote;
  } else if (!severity && (value == "gcc" || value == "sarif")) {
    cl.shown.format = value == "gcc" ? FindingFormat::kGcc : FindingFormat::kSarif;
  } else if (cl.check_output_problem.empty()) {
    // The first bad value is kept: a good one given later does not clear it.
    cl.check_output_problem = severity ? "quessa: --severity needs error, warning or note\n"
                                       : "quessa: --format needs gcc or sarif\n";
  }
  return true;
}

// --frames: one GIF, a pattern with one number (or a name, for one --frame), a known profile.
std::string frames_usage_problem(const CommandLine& cl) {
  if (cl.frames_word_unnamed)
    return "quessa: --frames, --frame, --profile and --sheet each need a value\n";
  if (cl.sheet_name && cl.frames_pattern)
    return "quessa: --sheet writes one picture of every frame, --frames a file of each: give one "
           "of them\n";
  if (cl.sheet_name && cl.frame_number)
    return "quessa: --sheet shows every frame, and takes no --frame\n";
  const std::string word = cl.sheet_name ? "--sheet" : "--frames";
  if (cl.check || cl.options.single_line || cl.options.strips_anything())
    return "quessa: " + word + " takes no --check, --json nor option letter but Q and F\n";
  if (cl.names.size() != 1) return "quessa: " + word + " takes the name of one GIF\n";
  if (cl.profile && gifstream::find_compositor_profile(*cl.profile) == nullptr)
    return "quessa: no profile \"" + *cl.profile + "\"; the profiles are browser, pillow and " +
           "imagemagick\n";
  if (cl.frame_number && !frame_number_value(*cl.frame_number))
    return "quessa: --frame needs a frame number, 1 for the first\n";
  // Standard output needs no pattern. Otherwise a plain name is accepted only beside --frame,
  // because every frame would get that same name.
  if (cl.frames_pattern && !cli::names_standard_output(*cl.frames_pattern)) {
    const auto pattern = parse_frame_pattern(*cl.frames_pattern);
    if (!pattern || (!pattern->numbered && !cl.frame_number))
      return "quessa: the --frames pattern needs one number such as %d or %03d (%% for a "
             "percent sign), or --frame N with a plain name\n";
  }
  return {};
}

// The value of --jobs: 0 for one, as no --jobs.
std::optional<unsigned> jobs_value(std::string_view text) {
  // Three digits at most keep n within 999, so it cannot overflow before it is compared with
  // kMaxJobs.
  if (text.empty() || text.size() > 3) return std::nullopt;
  unsigned n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n > CommandLine::kMaxJobs) return std::nullopt;
  return n == 0 ? 1 : n;
}

}  // namespace

// Splits the pattern at its one number. "out%03d.png" gives before "out", width 3 and after
// ".png"; "50%%.png" has no number, and all of it, with a single percent sign, is in before. A
// second number, a stray percent sign or a width of 100 or more gives nullopt.
std::optional<FramePattern> parse_frame_pattern(std::string_view text) {
  FramePattern p;
  std::string* part = &p.before;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *part += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      *part += '%';
      ++i;
      continue;
    }
    if (p.numbered) return std::nullopt;  // a second number
    std::size_t j = i + 1;
    // The zero flag is only stepped over: name() pads with zeros either way, so %3d and %03d mean
    // the same.
    if (j < text.size() && text[j] == '0') ++j;
    unsigned width = 0;
    // Stopping once width reaches 100 keeps a long row of digits from overflowing it: for %1000d
    // the loop ends at 100 with a 0 unread, and the pattern is refused.
    while (j < text.size() && text[j] >= '0' && text[j] <= '9' && width < 100)
      width = width * 10 + static_cast<unsigned>(text[j++] - '0');
    if (j >= text.size() || text[j] != 'd' || width >= 100) return std::nullopt;
    p.width = width;
    p.numbered = true;
    part = &p.after;
    i = j;
  }
  return p;
}

std::string FramePattern::name(std::uint64_t number) const {
  if (!numbered) return before;
  std::string digits = std::to_string(number);
  // The width is a minimum: with width 3, 7 becomes 007 while 1234 stays whole. The test also
  // keeps the unsigned subtraction from wrapping.
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return before + digits + after;
}

// Reads a frame number counted from 1: nullopt for zero, for anything but digits and for more than
// 18 of them. Eighteen nines are still below 2^64, so the sum cannot overflow.
std::optional<std::uint64_t> frame_number_value(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n == 0) return std::nullopt;
  return n;
}

// The long words spelled out here are tried first, option letters after them, and what is left is
// a file name. A word that needs a value takes the next one whatever it looks like: "--patch
// --undo" names a patch file called --undo.
CommandLine parse_command_line(std::span<const std::string_view> words) {
  CommandLine cl;
  // These stay apart from cl.mode until the loop ends, so that their place among the words does
  // not matter.
  bool diff = false;
  bool html = false;
  std::optional<Mode> repair;  // --repair or --undo
  bool dash_zero = false;      // -0, which the listing takes as an option letter
  if (words.size() <= 1) {
    cl.no_arguments = true;
    return cl;
  }
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string_view w = words[i];
    if (w == "--json") {
      cl.mode = Mode::kJson;
      continue;
    }
    if (w == "--check") {
      cl.check = true;
      continue;
    }
    if (w == "--diff") {
      diff = true;
      continue;
    }
    if (w == "--html") {
      html = true;
      continue;
    }
    if (w == "--repair" || w == "--undo") {
      repair = w == "--repair" ? Mode::kRepair : Mode::kUndo;
      continue;
    }
    if (w == "--patch") {
      if (i + 1 < words.size()) {
        cl.patch_name = std::string(words[++i]);
      } else {
        cl.patch_unnamed = true;
      }
      continue;
    }
    if (w == "--files-from") {
      if (i + 1 < words.size()) {
        cl.files_from = std::string(words[++i]);
      } else {
        cl.files_from_unnamed = true;
      }
      continue;
    }
    if (w == "--jobs") {
      cl.jobs_given = true;
      // A repeated --jobs replaces the earlier one, its problem included: after "--jobs x --jobs
      // 4" there is no problem and jobs is 4.
      const auto n = i + 1 < words.size() ? jobs_value(words[++i]) : std::nullopt;
      cl.jobs_problem = !n;
      cl.jobs = n.value_or(1);
      continue;
    }
    // -0 as a lone word names a file, as every lone word does.
    if (w == "--null" || (w == "-0" && words.size() > 2)) {
      cl.null_separated = true;
      dash_zero = dash_zero || w == "-0";
      continue;
    }
    if (w == "--frames" || w == "--frame" || w == "--profile" || w == "--sheet") {
      std::optional<std::string>& value = w == "--frames"  ? cl.frames_pattern
                                          : w == "--frame" ? cl.frame_number
                                          : w == "--sheet" ? cl.sheet_name
                                                           : cl.profile;
      if (i + 1 < words.size()) {
        value = std::string(words[++i]);
      } else {
        cl.frames_word_unnamed = true;
      }
      if (w == "--frames" || w == "--sheet") cl.mode = Mode::kFrames;
      continue;
    }
    if (take_check_output_word(words, i, cl)) continue;
    if (w == "--no-listing") {
      cl.no_listing = true;
      continue;
    }
    if (take_edit_word(words, i, cl.options.edits, cl.edit_problem)) continue;
    if (cl.long_words.take(w)) continue;
    // A lone word is always the input name, so "-?" names a file.
    if (words.size() > 2 && is_option_word(w)) {
      apply_option_letters(w, cl);
    } else {
      cl.names.emplace_back(w);
    }
  }
  if (diff) {
    // Read before the mode is overwritten: --json beside --diff ends up in diff_json rather than
    // as the mode.
    cl.diff_json = cl.mode == Mode::kJson;
    cl.mode = Mode::kDiff;
  }
  // Any other mode word beside it is a usage error of the repair.
  if (repair) {
    // This runs after the --diff step, so --diff counts as another mode here as well. --check has
    // to be tested by itself because it has not become a mode yet.
    cl.repair_beside = cl.mode != Mode::kList || cl.check;
    cl.mode = *repair;
  }
  if (html) {
    // The last of the three, so that a --diff or --repair already turned into the mode is noticed
    // too.
    cl.html_beside_other_mode = cl.mode != Mode::kList;
    cl.mode = Mode::kHtml;
  }
  // A last word such as --profile without its value thus gets the complaint about the missing
  // value, not the one about words that go with --frames.
  if (cl.frames_word_unnamed && cl.mode == Mode::kList) cl.mode = Mode::kFrames;
  // Only a plain listing becomes kCheck: beside --json the mode stays kJson, and cl.check tells
  // that both were given.
  if (cl.check && cl.mode == Mode::kList) cl.mode = Mode::kCheck;
  // The listing takes -0 as the option letter that means nothing, as it always has.
  if (cl.mode == Mode::kList && dash_zero && !cl.files_from) {
    cl.null_separated = false;
    cl.ignored_letters += '0';
  }
  if (cl.mode == Mode::kFrames && cl.names.size() == 1) cl.input_name = cl.names[0];
  if (cl.mode == Mode::kList && !cl.names.empty()) {
    cl.input_name = cl.names[0];
    if (cl.names.size() == 2) cl.output_name = cl.names[1];
  }
  return cl;
}

namespace {

// --repair IN OUT [--patch FILE], --undo IN PATCH OUT: with F and Q alone.
std::string repair_usage_problem(const CommandLine& cl) {
  const bool repair = cl.mode == Mode::kRepair;
  if (cl.repair_beside || cl.files_from || cl.files_from_unnamed || cl.frames_pattern ||
      cl.frame_number || cl.profile || cl.sheet_name || cl.frames_word_unnamed ||
      cl.options.edits.any() || !cl.edit_problem.empty() || cl.no_listing ||
      cl.options.single_line || cl.options.strips_anything() || cl.jobs_given || cl.jobs_problem ||
      cl.null_separated || cl.severity_given || cl.format_given || (!repair && cl.patch_name) ||
      (!repair && cl.patch_unnamed))
    return repair ? "quessa: --repair takes IN OUT, --patch FILE and option letters F and Q, "
                    "nothing else\n"
                  : "quessa: --undo takes IN PATCH OUT and option letters F and Q, nothing else\n";
  if (cl.patch_unnamed) return "quessa: --patch needs the name of the patch file\n";
  if (repair && cl.names.size() != 2)
    return "quessa: --repair takes the damaged GIF and the name of its repaired copy\n";
  if (!repair && cl.names.size() != 3)
    return "quessa: --undo takes the repaired GIF, its patch and the name of the original\n";
  const auto is_stdout = [](const std::string& n) { return cli::names_standard_output(n); };
  // The counts tested above make sure names.back() exists, and it is the file to be written in
  // both forms: the second name of --repair, the third of --undo.
  if (is_stdout(cl.names.back()) || (cl.patch_name && is_stdout(*cl.patch_name)))
    return repair ? "quessa: --repair removes a copy it cannot write whole and writes its "
                    "patch's first line last: name files for them, not standard output\n"
                  : "quessa: --undo writes the original only once the patch is proven to fit: "
                    "name a file for it, not standard output\n";
  return {};
}

}  // namespace

// The order of the tests matters: repair, undo, diff and html are answered in full at the top, so
// the checks from --files-from on need not allow for them.
std::string CommandLine::usage_problem() const {
  if (!long_words.unknown.empty()) return cli::unknown_option_line("quessa", long_words.unknown);
  if (mode == Mode::kRepair || mode == Mode::kUndo) return repair_usage_problem(*this);
  if (patch_name || patch_unnamed) return "quessa: --patch goes with --repair\n";
  if (mode == Mode::kDiff) {
    if (check || files_from || files_from_unnamed || frames_pattern || frame_number || profile ||
        sheet_name || frames_word_unnamed || options.edits.any() || !edit_problem.empty() ||
        no_listing || options.single_line || options.strips_anything() || force || jobs_given ||
        jobs_problem || null_separated)
      return "quessa: --diff takes --json and two file names, nothing else\n";
    return names.size() == 2 ? "" : "quessa: --diff compares two files: name A and B\n";
  }
  if (mode == Mode::kHtml) {
    if (check || files_from || files_from_unnamed || frames_pattern || frame_number || profile ||
        sheet_name || frames_word_unnamed || options.edits.any() || !edit_problem.empty() ||
        no_listing || options.single_line || options.strips_anything() || force || jobs_given ||
        jobs_problem || null_separated || severity_given || format_given || html_beside_other_mode)
      return "quessa: --html takes one file name, nothing else\n";
    return names.size() == 1 ? "" : "quessa: --html makes the page of one file: name it\n";
  }
  if (mode != Mode::kJson && mode != Mode::kCheck && (files_from || files_from_unnamed))
    return "quessa: --files-from goes with --check or --json\n";
  if (jobs_given && mode != Mode::kJson && mode != Mode::kCheck)
    return "quessa: --jobs goes with --check or --json\n";
  if (jobs_problem)
    return "quessa: --jobs needs a number from 0 to " + std::to_string(kMaxJobs) +
           " (0: one at a time)\n";
  // A listing given -0 has had null_separated cleared by parse_command_line, so it is not refused
  // here, while "--check -0 a.gif" is.
  if (null_separated && !files_from && !files_from_unnamed)
    return "quessa: -0 (--null) goes with --files-from LIST\n";
  const bool frames_words = frames_pattern || frame_number || profile || frames_word_unnamed;
  if (mode != Mode::kFrames && frames_words)
    return "quessa: --frame goes with --frames PATTERN, --profile with it or --sheet OUT.png\n";
  if (mode != Mode::kList && (options.edits.any() || no_listing || !edit_problem.empty()))
    return "quessa: --delay, --loop, --comment, --strip-app, --drop-frames, --keep-frames and "
           "--no-listing go with the listing and its copy, not with --check, --json, --frames or "
           "--sheet\n";
  // This asks for `check` rather than kCheck, so that --severity also passes with --check --json;
  // --format is turned away there by the next test.
  if ((severity_given || format_given) && !check)
    return "quessa: --severity and --format go with --check\n";
  if (format_given && mode == Mode::kJson)
    return "quessa: --format goes with --check, not with --json\n";
  if (!check_output_problem.empty()) return check_output_problem;
  if (mode == Mode::kFrames) return frames_usage_problem(*this);
  if (files_from_unnamed) return "quessa: --files-from needs a list, or - for standard input\n";
  if (mode == Mode::kCheck)
    return names.empty() && !files_from
               ? "quessa: --check needs the names of the files to check, or --files-from LIST\n"
               : "";
  if (mode == Mode::kList) {
    if (names.size() > 2)
      return "quessa: three or more file names; one input and one output at most\n";
    if (!edit_problem.empty()) return edit_problem;
    if (options.edits.cut_twice)
      return "quessa: --drop-frames and --keep-frames name the frames once: give one list to one "
             "of them\n";
    // More than two names are refused above, so this catches edits that have no output name to go
    // to.
    if (options.edits.any() && names.size() < 2)
      return "quessa: --delay, --loop, --comment, --strip-app, --drop-frames and --keep-frames "
             "edit a copy: name the output GIF\n";
    return {};
  }
  // Of the modes parse_command_line sets, only kJson gets this far.
  if (names.empty() && !files_from) return "quessa: --json needs files, or --files-from LIST\n";
  if (options.single_line || options.strips_anything() || force)
    return "quessa: --json takes no option letter but Q\n";
  return {};
}

}  // namespace inspector
