/*
 * Checks the named GIF files and folds their outcomes into one exit status. run_check() passes
 * each name through feed_names() to a CheckRun, which turns it into an ordered job. The job builds
 * a FileCheck on the two sinks it is given and runs check_stream(); a second callback then merges
 * the job's CheckedFile into the run's status. finish() has to come last, because it waits for the
 * jobs before it reads that status.
 */
#include "inspector/check_run.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "cli/console.h"
#include "cli/fd_streams.h"
#include "cli/files.h"
#include "cli/ordered_jobs.h"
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
    // Warnings and notes are printed too, but do not change the exit status.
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
  // The function keeps a reference to `source`, so the optional must outlive it. It moves the
  // offset of the same descriptor, so the first reading must be over when it is called.
  return [fd, start, &source]() -> gifstream::ByteSource* {
    // On a pipe the first lseek() gave -1, which ends here as null.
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

// What the findings of one file make of the run's exit status.
struct CheckedFile {
  bool unreadable = false;
  bool errors = false;
};

// Checks one file: its findings to `out_sink`, why it cannot be read to `err_sink`.
class FileCheck {
 public:
  FileCheck(gifstream::ByteSink& out_sink, gifstream::ByteSink& err_sink, bool out_terminal)
      : out_(out_sink, out_terminal), err_(err_sink) {}

  // One line a file, as the findings have it, on a terminal or not.
  static std::string shown(std::string_view name) { return textout::visible_in_line(name); }

  CheckedFile unreadable(std::string_view name, std::string_view verb, std::string_view reason) {
    say(cli::reason_line("Input GIF", shown(name), verb, reason));
    return {.unreadable = true};
  }

  CheckedFile file(std::string_view name, bool stdin_is_list) {
    // Reading "-" here would consume the names still to come.
    if (cli::names_standard_input(name) && stdin_is_list)
      return unreadable(name, "read", "standard input is the list of names");
    const cli::Input input = cli::open_input(name);
    if (input.fd < 0) {
      if (!input.interrupted)
        say(cli::reason_line("Input GIF", shown(name), "opened", input.error));
      return {.unreadable = true};
    }
    cli::FdSource source(input.fd);
    std::optional<cli::FdSource> second;
    TextFindings findings(out_, name);
    // read_again() is evaluated before check_stream() starts, so it notes the offset before the
    // walk moves it. The descriptor stays open until the call returns, as the second reading uses
    // it too.
    const Result r = check_stream(source, findings, read_again(input.fd, second));
    cli::close_input(input);
    // A damaged or cut GIF still gives kOk and shows up as findings; another result means that
    // reading failed.
    if (r != kOk) {
      // An interrupt stops the run; it is no fault of the file.
      if (!cli::interrupted())
        say(cli::reason_line("Input GIF", shown(name), "read", source.error()));
      return {.unreadable = true};
    }
    return {.errors = findings.errors() > 0};
  }

 private:
  void say(const std::string& line) {
    // Findings told so far go out ahead of the line about the failure.
    out_.flush();
    (void)err_.write({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
  }

  textout::TextOut out_;
  gifstream::ByteSink& err_;
};

class CheckRun final : public NameFeedRun {
 public:
  CheckRun(gifstream::ByteSink& out_sink, gifstream::ByteSink& err_sink, Terminals terminals,
           unsigned jobs)
      : console_(out_sink, err_sink, false),
        out_terminal_(terminals.out),
        jobs_(jobs, console_, [this] { return going_on_now(); }) {}

  bool going_on() const override { return !jobs_.stopped() && going_on_now(); }
  void flush() override {
    jobs_.drain();
    console_.flush();
  }
  std::string shown(std::string_view name) const override { return FileCheck::shown(name); }
  // Goes through a job like a real file, so its message keeps its place among the other names.
  void name_too_long(std::string_view name) override {
    check(name, [](FileCheck& c, const std::string& n) {
      return c.unreadable(n, "read", "the name is longer than a list line may be");
    });
  }
  void list_failed(const std::string& line, Result) override {
    // Earlier files report first. The status set below then stays, since no later outcome lowers
    // it.
    jobs_.drain();
    if (!line.empty()) console_.err(line);
    status_ = kCheckUnreadable;
  }
  void file(std::string_view name, bool stdin_is_list) override {
    check(name,
          [stdin_is_list](FileCheck& c, const std::string& n) { return c.file(n, stdin_is_list); });
  }

  int finish() {
    jobs_.drain();
    console_.flush();
    // A failed write outranks an interrupt, and an interrupt outranks the status: a run
    // interrupted after clean files only returns 2, not 0.
    if (console_.out_failed()) {
      console_.err(output_failed_line(console_.out_error()));
      return kCheckWriteFailed;
    }
    if (cli::interrupted()) return kCheckUnreadable;
    return status_;
  }

 private:
  bool going_on_now() const { return !cli::interrupted() && !console_.out_failed(); }
  // Runs `what` on a FileCheck of the file `name`, beside the others, and notes its outcome in
  // order.
  template <class What>
  void check(std::string_view name, What what) {
    // Shared by both callbacks: the first fills it, the second reads it. The name is copied into
    // the job because the view may be gone when the job runs.
    auto checked = std::make_shared<CheckedFile>();
    jobs_.add(
        [checked, what, n = std::string(name), terminal = out_terminal_](gifstream::ByteSink& out,
                                                                         gifstream::ByteSink& err) {
          FileCheck c(out, err, terminal);
          *checked = what(c, n);
        },
        [this, checked] {
          // The worst outcome wins: files with errors, unreadable, then errors again take the
          // status from 0 to 1, 2 and 2.
          if (checked->unreadable) {
            status_ = kCheckUnreadable;
          } else if (checked->errors && status_ == kCheckClean) {
            status_ = kCheckErrors;
          }
        },
        cli::names_standard_input(name));
  }

  cli::Console console_;
  bool out_terminal_;
  int status_ = kCheckClean;
  // Declared last, so it is built after the console it uses and destroyed before the members its
  // callbacks touch.
  cli::OrderedJobs jobs_;
};

}  // namespace

int run_check(const CommandLine& cl, gifstream::ByteSink& out_sink, gifstream::ByteSink& err_sink,
              Terminals terminals) {
  CheckRun run(out_sink, err_sink, terminals, cl.jobs);
  // With nothing to check the status would stay at clean, so this case returns 2 instead.
  if (cl.names.empty() && !cl.files_from) {
    run.list_failed("quessa: --check needs the names of the files to check, or --files-from LIST\n",
                    kNoInput);
    return kCheckUnreadable;
  }
  feed_names(cl, run);
  return run.finish();
}

}  // namespace inspector
