#include "inspector/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/fd_streams.h"
#include "cli/files.h"
#include "cli/output.h"
#include "cli/program.h"
#include "cli/signals.h"
#include "inspector/check_run.h"
#include "inspector/checker.h"
#include "inspector/copy_edits.h"
#include "inspector/file_diff.h"
#include "inspector/findings.h"
#include "inspector/frame_cut.h"
#include "inspector/frame_run.h"
#include "inspector/html_run.h"
#include "inspector/json_run.h"
#include "inspector/listing.h"
#include "inspector/options.h"
#include "inspector/repair_run.h"
#include "inspector/results.h"
#include "inspector/tee_listing.h"
#include "inspector/walk.h"
#include "textout/text_out.h"

namespace inspector {
namespace {

constexpr std::string_view kBanner =
    "\033[J\n"
    "Quessa 0.00, Copyright (C) the Quessa authors. All rights reserved.\n"
    "\n"
    "    \"The GIF format is the property of its owner, who holds the rights\n"
    "     in it; \"GIF\" is a service mark of that owner, used here only to\n"
    "     name the format.\"\n"
    "\n"
    "  The LZW coder that checks, lists, composites and redraws frames\n"
    "  is this project's own; listed and copied raster bytes pass\n"
    "  through unchanged, but for frames a copy's edits draw anew.\n"
    "\n"
    " Quessa can _completely_ disassemble any GIF file and display it\n"
    " on your console for you. If you wish you can redirect its output to a\n"
    " file for later viewing or specify an output file to copy the GIF.\n";

// The name and version the banner gives, which --version prints beside the suite's version.
constexpr std::string_view kBannerName = "Quessa 0.00";
static_assert(kBanner.find(kBannerName) != std::string_view::npos);

constexpr std::string_view kHelp =
    "usage: quessa [-<options>] inputGIF|- [outputGIF|-]\n"
    "       quessa --check [--severity error|warning|note] [--format gcc|sarif]\n"
    "                      [--files-from LIST|- [-0]] [--jobs N] [FILE]...\n"
    "                                 one line per finding (or one SARIF log); exit 1 on an\n"
    "                                 error, 2 unreadable; the counts on standard error\n"
    "       quessa --json [--check] [--files-from LIST|- [-0]] [--jobs N] [FILE]...\n"
    "                                 JSON Lines for programs\n"
    "       quessa --frames PATTERN|- [--frame N] [--profile browser|pillow|imagemagick] FILE\n"
    "                                 the frames as shown, as PNG files or raw RGBA\n"
    "       quessa --sheet OUT.png|- [--profile NAME] FILE  all the frames in one PNG\n"
    "       quessa --diff [--json] A B  how two GIFs differ, blocks and frames as shown;\n"
    "                                 exit 0 same, 1 not pixels, 2 frames, 3 both, 4 unreadable\n"
    "       quessa --html FILE         one HTML page: summary, frames, findings, block map\n"
    "       quessa --repair [-f] IN OUT [--patch FILE]\n"
    "                                 the copy mended with the fewest edits and checked again;\n"
    "                                 exit 0 no error left, 1 errors left (named), 2 no GIF\n"
    "       quessa --undo [-f] IN PATCH OUT  the file the patch's repair was made from;\n"
    "                                 exit 1 another file's patch, 2 unreadable, 3 no patch\n"
    "  --files-from LIST  the names of LIST too, one a line; with -0 (--null) each ended by NUL\n"
    "  --jobs N           N files at once (0: one), the output as with one\n"
    "  1  single-line listing\n"
    "  C  strip comments           U  strip unknown extensions\n"
    "  T  strip plain text         G  strip graphic control extensions\n"
    "  N  strip Netscape loops     A  all five\n"
    "  Q  quiet: no banner, no plan\n"
    "  F  overwrite an existing output that is not empty\n"
    "  edits of the copy, with an output:\n"
    "  --delay [FRAMES=]CS    the delay of the frames named (1,3-5,7-), all without a list\n"
    "  --loop N|forever|none  the loop count, or no loop extension\n"
    "  --comment TEXT         a comment before the Trailer\n"
    "  --strip-app ID         no application extension ID (\"XMP DataXMP\", or 8 bytes)\n"
    "  --drop-frames FRAMES   without the frames named, each whole (1,3-5,7-)\n"
    "  --keep-frames FRAMES   with the frames named alone\n"
    "  --no-listing           no listing; the copy's warnings on standard error\n"
    "  --help, --version\n";

constexpr std::string_view kUsage =
    "\n    USAGE:     QUESSA [-<options>] inputGIF|- [outputGIF|-]\n"
    "               QUESSA --check [--files-from LIST|- [-0]] [--jobs N] [FILE]...\n"
    "               QUESSA --json [--check] [--files-from LIST|- [-0]] [--jobs N] [FILE]...\n\n"
    "    <options>  remove these:        1    Single line output\n"
    "      C    Comments               | U    Unknown extensions\n"
    "      T    Plain text extensions  | G    Graphic control extensions\n"
    "      N    Netscape loops         | A    All the above\n"
    "      Q    Quiet: no banner       | F    Overwrite the output";

// The listing's formatter in front of the shared console, which keeps both streams in order.
class Console {
 public:
  Console(gifstream::ByteSink& out, gifstream::ByteSink& err, Terminals terminals,
          std::size_t buffer_size)
      : shared_(out, err, false, terminals), out_(shared_.out_sink(), terminals.out, buffer_size) {}
  textout::TextOut& out() { return out_; }
  // A file name as it may be shown on standard error.
  std::string err_name(const std::string& name) const { return shared_.shown(name); }
  cli::Console& shared() { return shared_; }
  void say(std::string_view text) {
    out_.flush();
    shared_.err(text);
  }
  // The listing is complete: true when some of it could not be written.
  bool finish_out() {
    out_.flush();
    shared_.flush();
    return shared_.out_failed();
  }
  void silence_out() {
    out_.flush();
    shared_.silence_out();
  }

 private:
  cli::Console shared_;
  textout::TextOut out_;
};

void print_plan(Console& console, const CommandLine& cl) {
  const Options& o = cl.options;
  if (cl.quiet || (!o.strips_anything() && cl.output_name.empty())) return;
  std::string plan = "Quessa will be:\n";
  if (!cl.output_name.empty()) {
    plan += "  Writing a new GIF file (" +
            (cli::names_standard_output(cl.output_name) ? std::string("standard output")
                                                        : console.err_name(cl.output_name)) +
            ").\n";
  }
  if (o.strip_comments) plan += "  Stripping Comments from GIF stream.\n";
  if (o.strip_unknown) plan += "  Stripping Unknown blocks from GIF stream.\n";
  if (o.strip_plain_text) plan += "  Stripping Plain text blocks from GIF stream.\n";
  if (o.strip_graphic_control) plan += "  Stripping Graphic Control blocks from GIF stream.\n";
  if (o.strip_netscape_loops) plan += "  Stripping Netscape Loops from GIF stream.\n";
  plan += edit_plan(o.edits, [&](const std::string& text) { return console.err_name(text); });
  console.say(plan);
}

constexpr std::string_view kOutputWhat = "Output GIF";
constexpr std::string_view kCutNeedsAFile =
    "quessa: --drop-frames and --keep-frames read the input twice: name a file, not a pipe\n";
constexpr std::string_view kLoopNeedsAFile =
    "quessa: --loop N reads the input twice: name a file, not a pipe (or strip its loop with N)\n";

// Into a regular file a large buffer means fewer writes; into a pipe it only delays the reader.
constexpr std::size_t kRegularCopyBuffer = std::size_t{1} << 18;

// The copy, created at its first write: the Header, once it has been read and accepted, so that
// an input that is missing or no GIF leaves the named file as it was. From a regular file
// opened by name into another on a file system where that pays (see cli::kernel_copy_pays),
// long raster chains are copied by the kernel; elsewhere, and through a pipe, or standard input
// or output, they are written.
class CopyFile final : public gifstream::ByteSink {
 public:
  // input_by_offset: input_fd is a regular file opened by this run, read from its start, so
  // that an offset in the input is one in the file.
  CopyFile(cli::OutputFile& output, int input_fd, bool input_by_offset, Console& console)
      : output_(output),
        input_fd_(input_fd),
        input_by_offset_(input_by_offset),
        console_(console) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    if (!tried_) open();
    return sink_ && sink_->write(bytes);
  }
  bool copies_input(std::uint64_t offset) override {
    return kernel_copy_ && sink_->kernel_copies_at(offset);
  }
  bool copy_input(std::uint64_t offset, std::uint64_t size) override {
    return sink_->copy_from(input_fd_, offset, size);
  }
  bool opened() const { return output_.is_open(); }
  bool refused() const { return output_.opened().outcome == cli::OpenOutcome::kRefused; }
  // The system's reason for a failed write or close, 0 if none.
  int error() const override { return error_ != 0 ? error_ : sink_ ? sink_->error() : 0; }
  // No write has failed, and the copy exists.
  bool ok() const { return !tried_ || (sink_ && sink_->ok()); }
  // Flushes and closes; true when the whole copy reached the file.
  bool close() {
    if (!opened()) return !tried_;
    const bool flushed = sink_->flush();
    const int close_error = output_.close();
    if (close_error != 0 && flushed) error_ = close_error;
    return flushed && close_error == 0;
  }

 private:
  void open() {
    tried_ = true;
    if (output_.open(input_fd_) != cli::OpenOutcome::kOpen) {
      // An interrupt that ended the wait for a FIFO's reader is no fault of the name.
      if (!cli::interrupted())
        console_.say(
            cli::reason_line(kOutputWhat, console_.err_name(output_.name()), output_.opened()));
      return;
    }
    // The copy goes to standard output itself: the listing must not be mixed into it.
    if (output_.is_console_out()) console_.silence_out();
    sink_.emplace(output_.fd(),
                  output_.regular() ? kRegularCopyBuffer : cli::FileSink::kBufferSize);
    kernel_copy_ = input_by_offset_ && output_.regular() && !output_.is_standard_output() &&
                   cli::kernel_copy_pays(input_fd_, output_.fd());
  }

  cli::OutputFile& output_;
  int input_fd_;
  bool input_by_offset_;
  bool kernel_copy_ = false;
  Console& console_;
  bool tried_ = false;
  int error_ = 0;
  std::optional<cli::FileSink> sink_;
};

// The line that refuses a run whose standard output is its input `name`.
std::string standard_output_line(Console& console, const std::string& name) {
  return cli::standard_output_refusal("input", console.err_name(name));
}

// The first input of a run of many files that is standard output too, if any.
const std::string* input_at_standard_output(const CommandLine& cl) {
  if (cl.files_from && cli::standard_output_is_input(*cl.files_from)) return &*cl.files_from;
  for (const std::string& name : cl.names) {
    if (cli::standard_output_is_input(name)) return &name;
  }
  return nullptr;
}

// Why the walk failed, or that it found no Trailer, in one line on standard error.
void say_walk_end(Console& console, const std::string& name, Result result, const WalkEnd& end,
                  int read_error) {
  if (result == kInputReadFailed) {
    if (read_error != 0)
      console.say(cli::reason_line("Input GIF", console.err_name(name), "read", read_error));
    return;
  }
  const std::string line = walk_end_line(console.err_name(name), result, end);
  if (!line.empty()) console.say(line);
}

// What the walk of a listing left for the last lines of the run.
struct Walked {
  std::optional<Result> result;  // set when the walk ran
  WalkEnd end;
  int read_error = 0;
  bool copy_made = false;
  std::size_t redrawn = 0;  // frames the copy draws anew
};

// Lists the input and copies it into `output` when there is one, with `options` (the command
// line's, with what the look ahead found).
Result list_and_copy(Console& console, const CommandLine& cl, const Options& options,
                     const cli::Input& input, cli::OutputFile* output, bool listing_discarded,
                     Walked& walk) {
  cli::FdSource source(input.fd);
  std::optional<CopyFile> copy;
  if (output) {
    struct stat st;
    const bool by_offset =
        !input.is_standard_input && ::fstat(input.fd, &st) == 0 && S_ISREG(st.st_mode);
    copy.emplace(*output, input.fd, by_offset, console);
  }
  NormalListing normal(console.out());
  SingleLineListing single_line(console.out());
  DiscardedListing discarded;
  Listing& listing = listing_discarded || cl.no_listing ? static_cast<Listing&>(discarded)
                     : options.single_line              ? static_cast<Listing&>(single_line)
                                                        : normal;
  // Frames drawn anew where they were drawn over frames dropped: the look ahead found them,
  // and the same compositing beside the copy's walk writes them.
  std::optional<CutListing> redraw;
  std::optional<TeeListing> tee;
  if (!options.edits.redrawn.empty() && copy) {
    redraw.emplace(options.edits, &*copy);
    tee.emplace(listing, *redraw);
  }
  Result result = inspect(source, tee ? static_cast<Listing&>(*tee) : listing,
                          copy ? &*copy : nullptr, options, *cl.input_name, &walk.end);
  // A frame drawn anew that the look ahead did not find: the input changed between the reads.
  const bool redrawn_amiss =
      redraw && result == kOk && redraw->findings().redrawn != options.edits.redrawn;
  if (redrawn_amiss) {
    console.say("quessa: the input changed since it was read ahead; the copy is taken back\n");
    result = kCopyFailed;
  }
  if (redraw && redraw->write_failed() && result == kOk) result = kCopyFailed;
  if (redraw && result == kOk) walk.redrawn = options.edits.redrawn.size();
  walk.result = result;
  walk.read_error = source.error();
  if (cli::interrupted()) {
    result = kInterrupted;
  } else if (copy && copy->refused()) {
    result = kOutputRefused;
  } else if (copy && !copy->ok()) {
    result = kCopyFailed;  // the copy failed first: what the walk met later is its sequel
  }
  if (copy) {
    walk.copy_made = copy->opened();
    if (!copy->close() && result == kOk) result = kCopyFailed;
    if (copy->error() != 0 && result == kCopyFailed)
      console.say(cli::reason_line(kOutputWhat, console.err_name(cl.output_name), "written",
                                   copy->error()));
  }
  if (redrawn_amiss && output && walk.copy_made && output->discard()) walk.copy_made = false;
  // A frame named that the walk did not meet (no look ahead, or the file changed since): the
  // copy is not what was asked for, and is taken back where it can be.
  if (const std::uint64_t missing = options.edits.first_missing(walk.end.tally.frames);
      missing != 0 && (result == kOk || result == kCutInsideBlock)) {
    console.say(missing_frame_line(options.edits, missing, walk.end.tally.frames,
                                   console.err_name(*cl.input_name)));
    result = kUsageError;
    if (output && walk.copy_made && output->discard()) walk.copy_made = false;
  }
  return result;
}

// What the look ahead found of the frames a cut keeps: kOk, or the refusal said.
Result judge_cut(Console& console, const CommandLine& cl, const Edits& edits,
                 const CutFindings& cut) {
  if (edits.cut == FrameCut::kNone) return kOk;
  std::string input = "standard input";
  if (!cli::names_standard_input(*cl.input_name)) {
    input = '"';
    input.append(console.err_name(*cl.input_name)).append("\"");
  }
  if (cut.kept == 0) {
    std::string line = "quessa: ";
    line.append(edits.cut == FrameCut::kDrop ? "--drop-frames " : "--keep-frames ")
        .append(console.err_name(edits.cut_text))
        .append(" leaves no frame of ")
        .append(input)
        .append("\n");
    console.say(line);
    return kUsageError;
  }
  if (!cut.composited) {
    console.say("quessa: the canvas of " + input +
                " is too large to compare its frames with and without those dropped\n");
    return kCanvasTooLarge;
  }
  if (cut.changed != 0) {
    console.say("quessa: frame " + std::to_string(cut.changed) + " of " + input +
                " would show differently without the frames dropped, and cannot be drawn anew "
                "(" +
                cut.why + "); no copy is made\n");
    return kCutShowsDifferently;
  }
  return kOk;
}

// Reads ahead what the edits must know of the input, into `options`; kOk, or the usage error
// of a --delay list naming a frame the input lacks (said, and nothing created).
Result look_ahead_for_edits(Console& console, const CommandLine& cl, const cli::Input& input,
                            Options& options) {
  Edits& edits = options.edits;
  edits.add_loop = edits.loop == LoopEdit::kSet && options.strip_netscape_loops;
  if (!needs_foresight(options)) return kOk;
  const auto found = look_ahead(input.fd, options);
  if (cli::interrupted()) return kInterrupted;
  if (!found && loop_needs_foresight(options)) {
    console.say(kLoopNeedsAFile);  // the input was a file when it was named
    return kUsageError;
  }
  if (!found && edits.cut != FrameCut::kNone) {
    console.say(kCutNeedsAFile);
    return kUsageError;
  }
  if (!found) return kOk;  // the walk checks the frames instead
  if (const std::uint64_t missing = options.edits.first_missing(found->frames); missing != 0) {
    console.say(missing_frame_line(options.edits, missing, found->frames,
                                   console.err_name(*cl.input_name)));
    return kUsageError;
  }
  if (const Result cut = judge_cut(console, cl, edits, found->cut); cut != kOk) return cut;
  edits.redrawn = found->cut.redrawn;
  if (loop_needs_foresight(options)) edits.add_loop = !found->loop;
  return kOk;
}

}  // namespace

int run(std::span<const std::string_view> words, gifstream::ByteSink& out_sink,
        gifstream::ByteSink& err_sink, bool listing_discarded, Terminals terminals,
        std::size_t listing_buffer) {
  Console console(out_sink, err_sink, terminals, listing_buffer);
  const CommandLine cl = parse_command_line(words);
  if (cl.long_words.help || cl.long_words.version) {
    console.out().put(cl.long_words.help ? kHelp : cli::version_line("quessa", kBannerName));
    console.finish_out();
    return kOk;
  }
  const auto usage_line = [&] {
    return !cl.long_words.unknown.empty()
               ? cli::unknown_option_line("quessa", console.err_name(cl.long_words.unknown))
               : cl.usage_problem();
  };
  // The modes for programs and for many files: no banner, no plan, no final line. A usage
  // error of --check is told as the listing's are.
  if ((cl.mode == Mode::kJson || cl.mode == Mode::kFrames || cl.mode == Mode::kDiff ||
       cl.mode == Mode::kHtml || cl.mode == Mode::kRepair || cl.mode == Mode::kUndo) &&
      cl.usage_error()) {
    console.say(usage_line());
    return kUsageError;
  }
  if (cl.mode == Mode::kRepair || cl.mode == Mode::kUndo) {
    console.finish_out();
    return cl.mode == Mode::kRepair ? run_repair(cl, out_sink, err_sink, terminals)
                                    : run_undo(cl, out_sink, err_sink, terminals);
  }
  if (cl.mode != Mode::kList && !cl.usage_error()) {
    // Whatever is written to standard output would change a file the run reads.
    if (const std::string* name = input_at_standard_output(cl)) {
      console.say(standard_output_line(console, *name));
      return cl.check ? kCheckUnreadable : kOutputIsInput;
    }
    console.finish_out();
    if (cl.mode == Mode::kFrames) return run_frames(cl, out_sink, err_sink, terminals);
    if (cl.mode == Mode::kDiff) return run_diff(cl, out_sink, err_sink, terminals);
    if (cl.mode == Mode::kHtml) return run_html(cl, out_sink, err_sink, terminals);
    return cl.mode == Mode::kCheck ? run_check(cl, out_sink, err_sink, terminals)
                                   : run_json(cl, out_sink, err_sink, terminals);
  }
  console.shared().set_quiet(cl.quiet);
  console.shared().banner(kBanner);
  for (const char letter : cl.ignored_letters) {
    console.say("Option letter " + console.err_name(std::string(1, letter)) +
                " means nothing; it is ignored.\n");
  }

  Result result = kOk;
  cli::Input input;
  Walked walk;
  std::optional<cli::OutputFile> output;
  if (!cl.output_name.empty())
    output.emplace(cl.output_name,
                   cl.force ? cli::Overwrite::kAnything : cli::Overwrite::kEmptyOnly, true);
  if (cl.no_arguments) {
    result = kNoArguments;
  } else if (cl.usage_error()) {
    console.say(usage_line());
    result = kUsageError;
  } else {
    print_plan(console, cl);
    // The refusals come before the input is opened: a FIFO is never read for nothing.
    const cli::OpenOutcome refusal =
        output && cl.input_name ? output->refusal(*cl.input_name) : cli::OpenOutcome::kOpen;
    if (refusal == cli::OpenOutcome::kIsProtected) {
      console.say("Output GIF \"" + console.err_name(cl.output_name) +
                  "\" is the input file itself: it is left untouched.\n");
      result = kOutputIsInput;
    } else if (refusal == cli::OpenOutcome::kRefused) {
      console.say(
          cli::refusal_line(kOutputWhat, console.err_name(cl.output_name), output->kept_gif()));
      result = kOutputRefused;
    } else if (cl.input_name && loop_needs_foresight(cl.options) &&
               !readable_twice(*cl.input_name)) {
      // Where the copy keeps no loop extension, one goes after the Global Color Table: that
      // must be known before the input is read.
      console.say(kLoopNeedsAFile);
      result = kUsageError;
    } else if (cl.input_name && cl.options.edits.cut != FrameCut::kNone &&
               !readable_twice(*cl.input_name)) {
      console.say(kCutNeedsAFile);
      result = kUsageError;
    } else if (cl.input_name && cli::standard_output_is_input(*cl.input_name)) {
      console.say(standard_output_line(console, *cl.input_name));
      result = kOutputIsInput;
    } else {
      if (cl.input_name) input = cli::open_input(*cl.input_name);
      Options options = cl.options;
      if (input.interrupted) {
        result = kInterrupted;  // while a FIFO waited for its writer
      } else if (input.fd < 0) {
        if (cl.input_name)
          console.say(cli::reason_line("Input GIF", console.err_name(*cl.input_name), "opened",
                                       input.error));
        result = kNoInput;
      } else if (const Result ahead = look_ahead_for_edits(console, cl, input, options);
                 ahead != kOk) {
        result = ahead;
      } else {
        try {
          result = list_and_copy(console, cl, options, input, output ? &*output : nullptr,
                                 listing_discarded, walk);
        } catch (const std::bad_alloc&) {
          // What the walk held is given back by now: the rest of the run can still report.
          console.say("quessa: out of memory\n");
          result = kOutOfMemory;
        }
      }
    }
    cli::close_input(input);
  }

  if (console.finish_out() && result == kOk) result = kListingFailed;
  // The copy of a run whose listing alone failed is whole.
  if (walk.copy_made && result != kOk && result != kListingFailed) {
    const std::string warning =
        "\" may be corrupt.\nEncountered error(s) processing GIF data stream\n";
    if (cl.no_listing) {
      console.say("Your output GIF \"" + console.err_name(cl.output_name) + warning);
    } else {
      console.out().put("Your output GIF \"");
      console.out().put_text(cl.output_name);
      console.out().put(warning);
    }
  }
  if (walk.copy_made) {
    if (const std::string line = loss_line(walk.end.tally); !line.empty()) console.say(line);
    if (walk.redrawn > 0)
      console.say("The copy draws " + std::to_string(walk.redrawn) +
                  (walk.redrawn == 1 ? " frame anew, as it" : " frames anew, as they") +
                  " showed over the frames dropped.\n");
  }
  if (walk.result && (result == *walk.result || result == kInputReadFailed))
    say_walk_end(console, *cl.input_name, result, walk.end, walk.read_error);
  if (result == kNoArguments || result == kNoInput || result == kUsageError) console.say(kUsage);
  console.say("\n\nQUESSA return code = " + std::to_string(result) + "\n");
  return result;
}

}  // namespace inspector
