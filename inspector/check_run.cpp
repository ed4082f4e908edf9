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
#include "inspector/sarif_log.h"
#include "textout/text_out.h"

namespace inspector {
namespace {

// The findings of one file as `shown` asks, counting them all.
class ShownFindings final : public FindingSink {
 public:
  ShownFindings(textout::TextOut& out, std::string_view file, FindingsShown shown, SarifLog* sarif)
      : out_(out), file_(file), shown_(shown), sarif_(sarif) {}
  void finding(const Finding& f) override {
    found_.add(f.severity);
    if (!shown_.shows(f.severity)) return;
    if (sarif_ != nullptr) {
      sarif_->finding(file_, f);
    } else {
      put_finding(out_, file_, f, shown_.format);
    }
  }
  const FindingCounts& found() const { return found_; }

 private:
  textout::TextOut& out_;
  std::string_view file_;
  FindingsShown shown_;
  SarifLog* sarif_;
  FindingCounts found_;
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

// What the findings of one file make of the run's exit status.
struct CheckedFile {
  bool unreadable = false;
  bool checked = false;  // opened and checked, whole or not
  FindingCounts found;   // every finding, shown or not
};

// Checks one file: its findings to `out_sink`, why it cannot be read to `err_sink`.
class FileCheck {
 public:
  // `sarif`: the run's one log, which takes the findings instead of `out_sink`.
  FileCheck(gifstream::ByteSink& out_sink, gifstream::ByteSink& err_sink, bool out_terminal,
            FindingsShown shown, SarifLog* sarif)
      : out_(out_sink, out_terminal), err_(err_sink), shown_(shown), sarif_(sarif) {}

  // One line a file, as the findings have it, on a terminal or not.
  static std::string shown(std::string_view name) { return textout::visible_in_line(name); }

  CheckedFile unreadable(std::string_view name, std::string_view verb, std::string_view reason) {
    say(cli::reason_line("Input GIF", shown(name), verb, reason));
    return {.unreadable = true, .checked = false, .found = {}};
  }

  CheckedFile file(std::string_view name, bool stdin_is_list) {
    if (cli::names_standard_input(name) && stdin_is_list)
      return unreadable(name, "read", "standard input is the list of names");
    const cli::Input input = cli::open_input(name);
    if (input.fd < 0) {
      if (!input.interrupted)
        say(cli::reason_line("Input GIF", shown(name), "opened", input.error));
      return {.unreadable = true, .checked = false, .found = {}};
    }
    cli::FdSource source(input.fd);
    std::optional<cli::FdSource> second;
    ShownFindings findings(out_, name, shown_, sarif_);
    const Result r = check_stream(source, findings, read_again(input.fd, second));
    cli::close_input(input);
    CheckedFile checked{.checked = true, .found = findings.found()};
    if (r != kOk) {
      // An interrupt stops the run; it is no fault of the file.
      if (!cli::interrupted())
        say(cli::reason_line("Input GIF", shown(name), "read", source.error()));
      checked.unreadable = true;
    }
    return checked;
  }

 private:
  void say(const std::string& line) {
    out_.flush();
    if (sarif_ != nullptr) sarif_->flush();
    (void)err_.write({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
  }

  textout::TextOut out_;
  gifstream::ByteSink& err_;
  FindingsShown shown_;
  SarifLog* sarif_;
};

class CheckRun final : public NameFeedRun {
 public:
  // One SARIF log takes the findings of every file in turn: then the files are checked one at
  // a time.
  CheckRun(gifstream::ByteSink& out_sink, gifstream::ByteSink& err_sink, Terminals terminals,
           FindingsShown shown, unsigned jobs)
      : out_sink_(out_sink),
        console_(out_sink, err_sink, false),
        out_terminal_(terminals.out),
        shown_(shown),
        jobs_(shown.format == FindingFormat::kSarif ? 1 : jobs, console_,
              [this] { return going_on_now(); }) {}

  // Before the first file: the head of the SARIF log.
  void start() {
    if (shown_.format != FindingFormat::kSarif) return;
    sarif_out_.emplace(console_.out_sink(), out_terminal_);
    sarif_.emplace(*sarif_out_);
  }

  bool going_on() const override { return !jobs_.stopped() && going_on_now(); }
  void flush() override {
    jobs_.drain();
    console_.flush();
  }
  std::string shown(std::string_view name) const override { return FileCheck::shown(name); }
  void name_too_long(std::string_view name) override {
    check(name, [](FileCheck& c, const std::string& n) {
      return c.unreadable(n, "read", "the name is longer than a list line may be");
    });
  }
  void list_failed(const std::string& line, Result) override {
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
    if (sarif_) {
      sarif_->finish(status_ != kCheckUnreadable && !cli::interrupted());
      sarif_out_->flush();
    }
    console_.flush();
    // Not after a reader that left, nor when the run was cut short: the line tells a whole run.
    if (!console_.out_failed() && !out_sink_.closed_by_reader() && !cli::interrupted() &&
        (names_ > 1 || found_.total() > 0))
      console_.err(check_summary_line(files_, found_, files_with_errors_));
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
    ++names_;
    auto checked = std::make_shared<CheckedFile>();
    SarifLog* sarif = sarif_ ? &*sarif_ : nullptr;
    jobs_.add(
        [checked, what, n = std::string(name), terminal = out_terminal_, shown = shown_, sarif](
            gifstream::ByteSink& out, gifstream::ByteSink& err) {
          FileCheck c(out, err, terminal, shown, sarif);
          *checked = what(c, n);
        },
        [this, checked] {
          if (checked->checked) {
            ++files_;
            found_.add(checked->found);
            if (checked->found.errors > 0) ++files_with_errors_;
          }
          if (checked->unreadable) {
            status_ = kCheckUnreadable;
          } else if (checked->found.errors > 0 && status_ == kCheckClean) {
            status_ = kCheckErrors;
          }
        },
        cli::names_standard_input(name));
  }

  gifstream::ByteSink& out_sink_;
  cli::Console console_;
  bool out_terminal_;
  FindingsShown shown_;
  std::optional<textout::TextOut> sarif_out_;
  std::optional<SarifLog> sarif_;
  int status_ = kCheckClean;
  // For the summary line: the names taken and the files checked.
  std::uint64_t names_ = 0, files_ = 0, files_with_errors_ = 0;
  FindingCounts found_;
  cli::OrderedJobs jobs_;
};

}  // namespace

int run_check(const CommandLine& cl, gifstream::ByteSink& out_sink, gifstream::ByteSink& err_sink,
              Terminals terminals) {
  CheckRun run(out_sink, err_sink, terminals, cl.shown, cl.jobs);
  if (cl.names.empty() && !cl.files_from) {
    run.list_failed("quessa: --check needs the names of the files to check, or --files-from LIST\n",
                    kNoInput);
    return kCheckUnreadable;
  }
  run.start();
  feed_names(cl, run);
  return run.finish();
}

}  // namespace inspector
