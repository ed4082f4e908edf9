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

int run_check(std::span<const std::string> names, gifstream::ByteSink& out_sink,
              gifstream::ByteSink& err_sink, Terminals terminals, FindingsShown shown_as) {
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
  std::optional<SarifLog> sarif;
  if (shown_as.format == FindingFormat::kSarif) sarif.emplace(out);
  FindingCounts found;
  std::uint64_t files = 0, files_with_errors = 0;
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
    ShownFindings findings(out, name, shown_as, sarif ? &*sarif : nullptr);
    const Result r = check_stream(source, findings, read_again(input.fd, second));
    cli::close_input(input);
    ++files;
    found.add(findings.found());
    if (findings.found().errors > 0) ++files_with_errors;
    if (r != kOk) {
      // An interrupt stops the run; it is no fault of the file.
      if (!cli::interrupted())
        say(cli::reason_line("Input GIF", shown(name), "read", source.error()));
      status = kCheckUnreadable;
    } else if (findings.found().errors > 0 && status == kCheckClean) {
      status = kCheckErrors;
    }
  }
  if (sarif) sarif->finish(status != kCheckUnreadable && !cli::interrupted());
  out.flush();
  console.flush();
  // Not after a reader that left, nor when the run was cut short: the line tells a whole run.
  if (!console.out_failed() && !out_sink.closed_by_reader() && !cli::interrupted() &&
      (names.size() > 1 || found.total() > 0))
    console.err(check_summary_line(files, found, files_with_errors));
  if (console.out_failed()) {
    console.err(output_failed_line(console.out_error()));
    return kCheckWriteFailed;
  }
  if (cli::interrupted()) return kCheckUnreadable;
  return status;
}

}  // namespace inspector
