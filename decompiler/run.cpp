#include "decompiler/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builder/language.h"
#include "cli/console.h"
#include "cli/fd_streams.h"
#include "cli/files.h"
#include "cli/output.h"
#include "cli/program.h"
#include "cli/signals.h"
#include "decompiler/decompile.h"
#include "decompiler/file_scout.h"
#include "decompiler/results.h"
#include "decompiler/script_out.h"
#include "gifstream/blocks.h"
#include "inspector/textconv.h"

namespace decompiler {
namespace {

constexpr std::string_view kUsageText =
    "usage: gif2vornik [-16 | -32] [-q] [-f] [--pixels [--max-pixels N]] input.gif|- "
    "[output-script|-]\n"
    "  -16  write for vornik16, the 16-bit build (the default)\n"
    "  -32  write for vornik, the 32-bit build\n"
    "  -q   quiet (gif2vornik prints no banner or progress anyway)\n"
    "  -f   overwrite an existing file that is a GIF\n"
    "  --pixels  each image that decodes cleanly as rows of palette indices\n"
    "  --max-pixels N  images of more pixels stay as sub-blocks (89478485)\n"
    "  --textconv input.gif|-  a line per block, image and frame shown, for git diff\n"
    "  --help, --version\n"
    "  (-k is accepted and changes nothing)\n";

// A file name as messages show it: quoted for a shell, escaped on a terminal.
std::string shown(const cli::Console& console, std::string_view name) {
  return console.shown(quoted_for_shell(name));
}

// Notes on standard error, as many as are worth reading.
class ReportedNotes final : public NoteSink {
 public:
  ReportedNotes(cli::Console& console, std::string input)
      : console_(console), input_(std::move(input)) {}
  void note(std::uint64_t offset, std::string_view what) override {
    if (++count_ <= 100)
      console_.err("gif2vornik: " + input_ + ": offset " + std::to_string(offset) + ": " +
                   std::string(what) + "\n");
  }
  std::uint64_t count() const { return count_; }

 private:
  cli::Console& console_;
  std::string input_;
  std::uint64_t count_ = 0;
};

// The 32-bit build's comment and the Trailer, as the last bytes of a file it wrote.
std::vector<std::uint8_t> build32_ending() {
  const std::string_view text = builder::kSignatureText;
  std::vector<std::uint8_t> e(text.size() + 5);
  e[0] = gifstream::kExtensionIntroducer;
  e[1] = gifstream::kCommentLabel;
  e[2] = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), e.begin() + 3);
  e[text.size() + 3] = gifstream::kBlockTerminator;
  e[text.size() + 4] = gifstream::kTrailer;
  return e;
}

bool ends_as_build32_wrote(int fd, std::uint64_t size) {
  const std::vector<std::uint8_t> ending = build32_ending();
  if (size < ending.size()) return false;
  std::vector<std::uint8_t> last(ending.size());
  const ssize_t n = ::pread(fd, last.data(), last.size(), static_cast<off_t>(size - ending.size()));
  return n == static_cast<ssize_t>(last.size()) && last == ending;
}

struct CommandLine {
  std::optional<Target> forced;
  ScriptForm form;
  std::vector<std::string> names;
  bool force = false;
};

// The command line, or the result of a run that ends with it: --help, --version, usage.
std::optional<int> parse_command_line(std::span<const std::string_view> words, CommandLine& cl,
                                      cli::Console& console) {
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string_view a = words[i];
    if (a == "--pixels") {
      cl.form.pixels = true;
      continue;
    }
    if (a == builder::kMaxPixelsOption) {
      const auto n = i + 1 < words.size() ? builder::pixel_limit_of(words[++i]) : std::nullopt;
      if (!n) {
        console.err(std::string("gif2vornik").append(builder::kMaxPixelsWanted));
        console.err(kUsageText);
        return kUsage;
      }
      cl.form.max_pixels = *n;
      continue;
    }
    cli::LongWords long_words;
    if (long_words.take(a)) {
      if (long_words.unknown.empty()) {
        console.out(long_words.help ? kUsageText : cli::version_line("gif2vornik"));
        return kExact;
      }
      console.err(cli::unknown_option_line("gif2vornik", console.shown(a)));
      console.err(kUsageText);
      return kUsage;
    }
    if (a == "-q") {
      // Nothing to quieten: only results and warnings are printed.
    } else if (a == "-f") {
      cl.force = true;
    } else if (a == "-16") {
      cl.forced = Target::kBuild16;
    } else if (a == "-32") {
      cl.forced = Target::kBuild32;
    } else if (a == "-k") {
      // Once the way to keep going with a nearest script; every script is exact now.
    } else if (a.size() > 1 && a[0] == '-') {
      console.err(kUsageText);
      return kUsage;
    } else {
      cl.names.emplace_back(a);  // "-" among them: standard input, or standard output
    }
  }
  if (cl.names.empty() || cl.names.size() > 2) {
    console.err(kUsageText);
    return kUsage;
  }
  return std::nullopt;
}

// --textconv: the text of one GIF on standard output. Whatever the input holds is told, a
// damaged file as far as it goes, so that a comparison never fails on it: only an input that
// cannot be opened or read ends otherwise.
int run_textconv(std::string_view input, cli::Console& console) {
  const cli::Input opened = cli::open_input(input);
  if (opened.fd < 0) {
    if (opened.interrupted) return kInterrupted;
    console.err("gif2vornik: " + shown(console, input) + ": " + std::strerror(opened.error) + "\n");
    return kFileError;
  }
  struct InputCloser {
    const cli::Input& input;
    ~InputCloser() { cli::close_input(input); }
  } closer{opened};
  cli::FdSource source(opened.fd);
  cli::FdSink sink(STDOUT_FILENO);
  {
    textout::TextOut out(sink, false, textout::TextOut::kBufferSize);
    (void)inspector::write_textconv(source, out);
  }
  if (cli::interrupted()) return kInterrupted;
  if (source.failed()) {
    console.err("gif2vornik: " + shown(console, input) + ": " + std::strerror(source.error()) +
                "\n");
    return kFileError;
  }
  if (sink.error() != 0) {
    console.err("gif2vornik: standard output: " + std::string(std::strerror(sink.error())) + "\n");
    return kFileError;
  }
  return kExact;
}

}  // namespace

int run(std::span<const std::string_view> words, cli::Console& console) {
  if (words.size() >= 2 && words[1] == "--textconv") {
    if (words.size() == 3) return run_textconv(words[2], console);
    console.err(kUsageText);
    return kUsage;
  }
  CommandLine cl;
  if (const std::optional<int> ended = parse_command_line(words, cl, console)) return *ended;
  const auto say = [&](std::string_view text) { console.err(text); };
  const std::string& input = cl.names[0];
  const cli::Input opened_input = cli::open_input(input);
  const int in = opened_input.fd;
  if (in < 0) {
    if (opened_input.interrupted) return kInterrupted;  // while a FIFO waited for its writer
    say("gif2vornik: " + shown(console, input) + ": " + std::strerror(opened_input.error) + "\n");
    return kFileError;
  }
  // Closed on every way out: the run may be one of many in a process.
  struct InputCloser {
    const cli::Input& input;
    ~InputCloser() { cli::close_input(input); }
  } closer{opened_input};
  // Appended to the input it reads, the script would never meet the input's end.
  if (cli::standard_output_is_input(in)) {
    say("gif2vornik: standard output: is the input file; nothing written\n");
    return kFileError;
  }
  struct stat in_stat {};
  ::fstat(in, &in_stat);
  const bool regular = S_ISREG(in_stat.st_mode);
  std::optional<std::uint64_t> size;
  if (regular) size = static_cast<std::uint64_t>(in_stat.st_size);
  const Target target = cl.forced                                       ? *cl.forced
                        : (regular && ends_as_build32_wrote(in, *size)) ? Target::kBuild32
                                                                        : Target::kBuild16;

  cli::FdSource source(in);
  ReportedNotes notes(console, shown(console, input));
  std::optional<FileScout> scout;
  // Pixel rows read a long raster through the scout too, before they write it.
  if (regular) scout.emplace(in, *size);  // never guessed from its last byte: a cut 3B is data
  Decompiler decompiler(source, target, notes, scout ? &*scout : nullptr, cl.form);
  const Start start = decompiler.read_prologue();
  if (cli::interrupted()) return kInterrupted;
  if (start == Start::kReadFailed) {
    say("gif2vornik: " + shown(console, input) + ": " + std::strerror(source.error()) + "\n");
    return kFileError;
  }
  if (start != Start::kGif) {
    say("gif2vornik: " + shown(console, input) +
        ": not a GIF file (no GIF87a or GIF89a Header and Logical Screen Descriptor)\n");
    return kNotAGif;
  }

  // The script is created only now that there is a GIF to write it for: never over the input,
  // never while another run writes it; a FIFO is opened for writing only.
  cli::OutputFile output(cl.names.size() == 2 ? cl.names[1] : "-",
                         cl.force ? cli::Overwrite::kAnything : cli::Overwrite::kAllButGifs);
  if (output.open(in) != cli::OpenOutcome::kOpen) {
    if (cli::interrupted()) return kInterrupted;  // while a FIFO waited for its reader
    const cli::OpenedOutput& opened = output.opened();
    const std::string reason =
        opened.outcome == cli::OpenOutcome::kIsProtected ? "is the input file; nothing written"
        : opened.outcome == cli::OpenOutcome::kLocked ? "another run is writing it; nothing written"
        : opened.outcome == cli::OpenOutcome::kRefused
            ? "is a GIF file; nothing written (-f overwrites it)"
            : std::strerror(opened.error);
    say("gif2vornik: " +
        (output.is_standard_output() ? std::string("standard output")
                                     : shown(console, output.name())) +
        ": " + reason + "\n");
    return opened.outcome == cli::OpenOutcome::kRefused ? kOutputRefused : kFileError;
  }
  const bool to_file = !output.is_standard_output();

  bool changed = false;
  bool out_of_memory = false;
  cli::FdSink sink(output.fd());
  // A script shown on a terminal has its controls escaped; into a file or pipe it is exact.
  std::optional<textout::EscapingSink> escaping;
  if (!to_file && console.terminals().out) escaping.emplace(sink);
  {
    gifstream::ByteSink& script_sink =
        escaping ? static_cast<gifstream::ByteSink&>(*escaping) : sink;
    textout::TextOut script(script_sink, false,
                            cli::output_buffer_size(output.fd(), textout::TextOut::kBufferSize));
    const ScriptHead head{input, size, to_file ? output.name() : std::string_view{},
                          cl.forced.has_value()};
    const Decompiled done = decompiler.write_script(script, head);
    changed = done.input_changed;
    out_of_memory = done.out_of_memory;
  }
  if (escaping) (void)escaping->finish();
  bool failed =
      out_of_memory || cli::interrupted() || source.failed() || changed || sink.error() != 0;
  const int close_error = failed ? 0 : output.close();
  failed = failed || close_error != 0;
  if (!failed) return notes.count() > 0 ? kWrittenWithNotes : kExact;
  if (out_of_memory) {
    say("gif2vornik: out of memory; no script written\n");
  } else if (cli::interrupted()) {
    say("gif2vornik: interrupted; no script written\n");
  } else if (source.failed()) {
    say("gif2vornik: " + shown(console, input) + ": " + std::strerror(source.error()) +
        "; no script written\n");
  } else if (changed) {
    say("gif2vornik: " + shown(console, input) +
        ": the input changed while read; no script written\n");
  } else {
    say("gif2vornik: the script could not be written whole: " +
        std::string(std::strerror(sink.error() != 0 ? sink.error() : close_error)) + "\n");
  }
  output.discard();
  return out_of_memory ? kOutOfMemory : cli::interrupted() ? kInterrupted : kFileError;
}

}  // namespace decompiler
