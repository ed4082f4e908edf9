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
#include "inspector/name_feed.h"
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

namespace {

class CheckRun final : public NameFeedRun {
 public:
  CheckRun(gifstream::ByteSink& out_sink, gifstream::ByteSink& err_sink, Terminals terminals)
      : console_(out_sink, err_sink, false), out_(console_.out_sink(), terminals.out) {}

  void say(const std::string& line) {
    out_.flush();
    console_.err(line);
  }
  bool going_on() const override { return !cli::interrupted() && !console_.out_failed(); }
  void flush() override {
    out_.flush();
    console_.flush();
  }
  // One line a file, as the findings have it, on a terminal or not.
  std::string shown(std::string_view name) const override { return textout::visible_in_line(name); }
  void name_too_long(std::string_view name) override {
    say(cli::reason_line("Input GIF", shown(name), "read",
                         "the name is longer than a list line may be"));
    status_ = kCheckUnreadable;
  }
  void list_failed(const std::string& line, Result) override {
    if (!line.empty()) say(line);
    status_ = kCheckUnreadable;
  }

  void file(std::string_view name, bool stdin_is_list) override {
    if (cli::names_standard_input(name) && stdin_is_list) {
      say(cli::reason_line("Input GIF", shown(name), "read",
                           "standard input is the list of names"));
      status_ = kCheckUnreadable;
      return;
    }
    const cli::Input input = cli::open_input(name);
    if (input.fd < 0) {
      if (!input.interrupted)
        say(cli::reason_line("Input GIF", shown(name), "opened", input.error));
      status_ = kCheckUnreadable;
      return;
    }
    cli::FdSource source(input.fd);
    std::optional<cli::FdSource> second;
    TextFindings findings(out_, name);
    const Result r = check_stream(source, findings, read_again(input.fd, second));
    cli::close_input(input);
    if (r != kOk) {
      // An interrupt stops the run; it is no fault of the file.
      if (!cli::interrupted())
        say(cli::reason_line("Input GIF", shown(name), "read", source.error()));
      status_ = kCheckUnreadable;
    } else if (findings.errors() > 0 && status_ == kCheckClean) {
      status_ = kCheckErrors;
    }
  }

  int finish() {
    flush();
    if (console_.out_failed()) {
      console_.err(output_failed_line(console_.out_error()));
      return kCheckWriteFailed;
    }
    if (cli::interrupted()) return kCheckUnreadable;
    return status_;
  }

 private:
  cli::Console console_;
  textout::TextOut out_;
  int status_ = kCheckClean;
};

}  // namespace

int run_check(const CommandLine& cl, gifstream::ByteSink& out_sink, gifstream::ByteSink& err_sink,
              Terminals terminals) {
  CheckRun run(out_sink, err_sink, terminals);
  if (cl.names.empty() && !cl.files_from) {
    run.say("quessa: --check needs the names of the files to check, or --files-from LIST\n");
    return kCheckUnreadable;
  }
  feed_names(cl, run);
  return run.finish();
}

}  // namespace inspector
