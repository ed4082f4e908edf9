#include "inspector/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/fd_streams.h"
#include "cli/files.h"
#include "cli/program.h"
#include "cli/signals.h"
#include "inspector/check_run.h"
#include "inspector/checker.h"
#include "inspector/findings.h"
#include "inspector/json_run.h"
#include "inspector/listing.h"
#include "inspector/options.h"
#include "inspector/results.h"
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
    "  The LZW decoder that --check runs on every raster is this\n"
    "  project's own; listed and copied raster bytes pass through\n"
    "  unchanged, never coded or decoded.\n"
    "\n"
    " Quessa can _completely_ disassemble any GIF file and display it\n"
    " on your console for you. If you wish you can redirect its output to a\n"
    " file for later viewing or specify an output file to copy the GIF.\n";

// The name and version the banner gives, which --version prints beside the suite's version.
constexpr std::string_view kBannerName = "Quessa 0.00";
static_assert(kBanner.find(kBannerName) != std::string_view::npos);

constexpr std::string_view kHelp =
    "usage: quessa [-<options>] inputGIF|- [outputGIF]\n"
    "       quessa --check FILE...  one line per finding; exit 1 on an error, 2 unreadable\n"
    "       quessa --json [--check] [--files-from LIST|-] [FILE]...  JSON Lines for programs\n"
    "  1  single-line listing\n"
    "  C  strip comments           U  strip unknown extensions\n"
    "  T  strip plain text         G  strip graphic control extensions\n"
    "  N  strip Netscape loops     A  all five\n"
    "  Q  quiet: no banner, no plan\n"
    "  F  overwrite an existing output that is not a GIF\n"
    "  --help, --version\n";

constexpr std::string_view kUsage =
    "\n    USAGE:     QUESSA [-<options>] inputGIF [outputGIF]\n\n"
    "    <options>  remove these:        1    Single line output\n"
    "      C    Comments               | U    Unknown extensions\n"
    "      T    Plain text extensions  | G    Graphic control extensions\n"
    "      N    Netscape loops         | A    All the above";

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
    plan += "  Writing a new GIF file (" + console.err_name(cl.output_name) + ").\n";
  }
  if (o.strip_comments) plan += "  Stripping Comments from GIF stream.\n";
  if (o.strip_unknown) plan += "  Stripping Unknown blocks from GIF stream.\n";
  if (o.strip_plain_text) plan += "  Stripping Plain text blocks from GIF stream.\n";
  if (o.strip_graphic_control) plan += "  Stripping Graphic Control blocks from GIF stream.\n";
  if (o.strip_netscape_loops) plan += "  Stripping Netscape Loops from GIF stream.\n";
  console.say(plan);
}

constexpr std::string_view kOutputWhat = "Output GIF";

// Into a regular file a large buffer means fewer writes; into a pipe it only delays the reader.
constexpr std::size_t kRegularCopyBuffer = std::size_t{1} << 20;

// The copy, created at its first write: the Header, once it has been read and accepted, so that
// an input that is missing or no GIF leaves the named file as it was.
class CopyFile final : public gifstream::ByteSink {
 public:
  CopyFile(const std::string& name, int input_fd, cli::Overwrite overwrite, Console& console)
      : name_(name), input_fd_(input_fd), overwrite_(overwrite), console_(console) {}
  ~CopyFile() override {
    if (output_.fd >= 0) ::close(output_.fd);
  }
  bool write(std::span<const std::uint8_t> bytes) override {
    if (!tried_) open();
    return sink_ && sink_->write(bytes);
  }
  bool opened() const { return output_.fd >= 0; }
  bool refused() const { return refused_; }
  // The system's reason for a failed write or close, 0 if none.
  int error() const { return error_ != 0 ? error_ : sink_ ? sink_->error() : 0; }
  // No write has failed, and the copy exists.
  bool ok() const { return !tried_ || (sink_ && sink_->ok()); }
  // Flushes and closes; true when the whole copy reached the file.
  bool close() {
    if (!opened()) return !tried_;
    const bool flushed = sink_->flush();
    const bool closed = ::close(output_.fd) == 0;
    if (!closed && flushed) error_ = errno;
    output_.fd = -1;
    return flushed && closed;
  }

 private:
  void open() {
    tried_ = true;
    const cli::OpenedOutput opened = cli::open_output(name_.c_str(), true, input_fd_, overwrite_);
    if (opened.outcome != cli::OpenOutcome::kOpen) {
      refused_ = opened.outcome == cli::OpenOutcome::kRefused;
      // An interrupt that ended the wait for a FIFO's reader is no fault of the name.
      if (!cli::interrupted())
        console_.say(cli::reason_line(kOutputWhat, console_.err_name(name_), opened));
      return;
    }
    output_ = opened.output;
    // The copy goes to standard output itself: the listing must not be mixed into it.
    if (cli::file_id(STDOUT_FILENO) == std::optional<cli::FileId>(output_.id))
      console_.silence_out();
    sink_.emplace(output_.fd, output_.regular ? kRegularCopyBuffer : cli::FileSink::kBufferSize);
  }

  const std::string& name_;
  int input_fd_;
  cli::Overwrite overwrite_;
  Console& console_;
  bool tried_ = false;
  bool refused_ = false;
  int error_ = 0;
  cli::Output output_;
  std::optional<cli::FileSink> sink_;
};

// Why the walk failed, or that it found no Trailer, in one line on standard error.
void say_walk_end(Console& console, const std::string& name, Result result, const WalkEnd& end,
                  int read_error) {
  if (result == kInputReadFailed) {
    if (read_error != 0)
      console.say(cli::reason_line("Input GIF", console.err_name(name), "read", read_error));
    return;
  }
  Finding finding;
  std::string message;
  if (!explain_walk_end(result, end, finding, message)) return;
  gifstream::MemorySink line;
  {
    textout::TextOut text(line);
    put_finding(text, console.err_name(name), finding);
  }
  console.say(std::string(line.bytes().begin(), line.bytes().end()));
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
  if (cl.mode == Mode::kCheck && !cl.usage_error()) {
    console.finish_out();
    return run_check(cl.names, out_sink, err_sink, terminals);
  }
  if (cl.mode == Mode::kJson) {
    if (cl.usage_error()) {
      console.say(usage_line());
      return kUsageError;
    }
    console.finish_out();
    return run_json(cl, out_sink, err_sink, terminals);
  }
  console.shared().set_quiet(cl.quiet);
  console.shared().banner(kBanner);
  for (const char letter : cl.ignored_letters) {
    console.say("Option letter " + console.err_name(std::string(1, letter)) +
                " means nothing; it is ignored.\n");
  }

  Result result = kOk;
  cli::Input input;
  bool copy_made = false;
  WalkEnd walk_end;
  std::optional<Result> walk_result;  // set when the walk ran
  int read_error = 0;
  const cli::Overwrite overwrite = cl.force ? cli::Overwrite::kAnything : cli::Overwrite::kGifsOnly;
  if (cl.no_arguments) {
    result = kNoArguments;
  } else if (cl.usage_error()) {
    console.say(usage_line());
    result = kUsageError;
  } else {
    if (cl.input_name) input = cli::open_input(*cl.input_name);
    print_plan(console, cl);
    if (input.interrupted) {
      result = kInterrupted;  // while a FIFO waited for its writer
    } else if (!cl.output_name.empty() && cl.input_name &&
               cli::names_input(cl.output_name.c_str(), input.fd, cl.input_name->c_str())) {
      console.say("Output GIF \"" + console.err_name(cl.output_name) +
                  "\" is the input file itself: it is left untouched.\n");
      result = kOutputIsInput;
    } else if (!cl.output_name.empty() &&
               cli::refuses_overwrite(cl.output_name.c_str(), overwrite)) {
      console.say(cli::refusal_line(kOutputWhat, console.err_name(cl.output_name), overwrite));
      result = kOutputRefused;
    } else if (input.fd < 0) {
      if (cl.input_name)
        console.say(
            cli::reason_line("Input GIF", console.err_name(*cl.input_name), "opened", input.error));
      result = kNoInput;
    } else {
      cli::FdSource source(input.fd);
      std::optional<CopyFile> copy;
      if (!cl.output_name.empty()) copy.emplace(cl.output_name, input.fd, overwrite, console);
      NormalListing normal(console.out());
      SingleLineListing single_line(console.out());
      DiscardedListing discarded;
      Listing& listing = listing_discarded        ? static_cast<Listing&>(discarded)
                         : cl.options.single_line ? static_cast<Listing&>(single_line)
                                                  : normal;
      result =
          inspect(source, listing, copy ? &*copy : nullptr, cl.options, *cl.input_name, &walk_end);
      walk_result = result;
      read_error = source.error();
      if (cli::interrupted()) {
        result = kInterrupted;
      } else if (copy && copy->refused()) {
        result = kOutputRefused;
      } else if (copy && !copy->ok()) {
        result = kCopyFailed;  // the copy failed first: what the walk met later is its sequel
      }
      if (copy) {
        copy_made = copy->opened();
        if (!copy->close() && result == kOk) result = kCopyFailed;
        if (copy->error() != 0 && result == kCopyFailed)
          console.say(cli::reason_line(kOutputWhat, console.err_name(cl.output_name), "written",
                                       copy->error()));
      }
    }
    cli::close_input(input);
  }

  if (console.finish_out() && result == kOk) result = kListingFailed;
  // The copy of a run whose listing alone failed is whole.
  if (copy_made && result != kOk && result != kListingFailed) {
    console.out().put("Your output GIF \"");
    console.out().put_text(cl.output_name);
    console.out().put("\" may be corrupt.\nEncountered error(s) processing GIF data stream\n");
  }
  if (walk_result && (result == *walk_result || result == kInputReadFailed))
    say_walk_end(console, *cl.input_name, result, walk_end, read_error);
  if (result == kNoArguments || result == kNoInput || result == kUsageError) console.say(kUsage);
  console.say("\n\nQUESSA return code = " + std::to_string(result) + "\n");
  return result;
}

}  // namespace inspector
