#include "inspector/check_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "cli/console.h"
#include "cli/fd_streams.h"
#include "cli/files.h"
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

int run_check(std::span<const std::string_view> names, gifstream::ByteSink& out_sink,
              gifstream::ByteSink& err_sink, Terminals terminals) {
  cli::Console console(out_sink, err_sink, false);
  textout::TextOut out(console.out_sink(), terminals.out);
  const auto say = [&](const std::string& line) {
    out.flush();
    console.err(line);
  };
  const auto shown = [&](std::string_view name) {
    return terminals.err ? textout::visible_on_terminal(name) : std::string(name);
  };
  if (names.empty()) {
    say("quessa: --check needs the names of the files to check\n");
    return kCheckUnreadable;
  }
  int status = kCheckClean;
  for (std::string_view name : names) {
    if (cli::interrupted()) break;
    const std::string path(name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      say(cli::reason_line("Input GIF", shown(name), "opened", errno));
      status = kCheckUnreadable;
      continue;
    }
    cli::FdSource input(fd);
    TextFindings findings(out, name);
    const Result r = check_stream(input, findings);
    ::close(fd);
    if (r != kOk) {
      say(cli::reason_line("Input GIF", shown(name), "read", input.error()));
      status = kCheckUnreadable;
    } else if (findings.errors() > 0 && status == kCheckClean) {
      status = kCheckErrors;
    }
  }
  out.flush();
  console.flush();
  if (cli::interrupted()) return kCheckUnreadable;
  return status;
}

}  // namespace inspector
