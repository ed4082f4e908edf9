#include "inspector/check_run.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "cli/console.h"
#include "cli/fd_streams.h"
#include "cli/files.h"
#include "cli/program.h"
#include "cli/signals.h"
#include "inspector/checker.h"
#include "inspector/findings.h"
#include "textout/text_out.h"

namespace inspector {
namespace {

// The text form of the findings, counting the errors.
class TextFindings final : public FindingSink {
 public:
  TextFindings(textout::TextOut& out, std::string_view file) : out_(out), file_(file) {}
  void finding(const Finding& f) override {
    if (f.severity == Severity::kError) ++errors_;
    put_finding(out_, file_, f);
  }
  std::size_t errors() const { return errors_; }

 private:
  textout::TextOut& out_;
  std::string_view file_;
  std::size_t errors_ = 0;
};

}  // namespace

ReadAgain read_again(int fd, std::optional<cli::FdSource>& source) {
  // From where the first reading begins: standard input may be a file opened further on.
  const off_t start = ::lseek(fd, 0, SEEK_CUR);
  return [fd, start, &source]() -> gifstream::ByteSource* {
    if (start < 0 || ::lseek(fd, start, SEEK_SET) != start) return nullptr;
    source.emplace(fd);
    return &*source;
  };
}

std::string output_failed_line(int error) {
  return std::string("Standard output cannot be written: ") +
         (error != 0 ? std::strerror(error) : "a write failed") + ".\n";
}

int run_check(std::span<const std::string> names, gifstream::ByteSink& out_sink,
              gifstream::ByteSink& err_sink, Terminals terminals) {
  cli::Console console(out_sink, err_sink, false);
  textout::TextOut out(console.out_sink(), terminals.out);
  const auto say = [&](const std::string& line) {
    out.flush();
    console.err(line);
  };
  // One line a file, as the findings have it, on a terminal or not.
  const auto shown = [](std::string_view name) { return textout::visible_in_line(name); };
  if (names.empty()) {
    say("quessa: --check needs the names of the files to check\n");
    return kCheckUnreadable;
  }
  int status = kCheckClean;
  for (const std::string& name : names) {
    if (cli::interrupted() || console.out_failed()) break;
    const cli::Input input = cli::open_input(name);
    if (input.fd < 0) {
      if (!input.interrupted)
        say(cli::reason_line("Input GIF", shown(name), "opened", input.error));
      status = kCheckUnreadable;
      continue;
    }
    cli::FdSource source(input.fd);
    std::optional<cli::FdSource> second;
    TextFindings findings(out, name);
    const Result r = check_stream(source, findings, read_again(input.fd, second));
    cli::close_input(input);
    if (r != kOk) {
      // An interrupt stops the run; it is no fault of the file.
      if (!cli::interrupted())
        say(cli::reason_line("Input GIF", shown(name), "read", source.error()));
      status = kCheckUnreadable;
    } else if (findings.errors() > 0 && status == kCheckClean) {
      status = kCheckErrors;
    }
  }
  out.flush();
  console.flush();
  if (console.out_failed()) {
    console.err(output_failed_line(console.out_error()));
    return kCheckWriteFailed;
  }
  if (cli::interrupted()) return kCheckUnreadable;
  return status;
}

}  // namespace inspector
