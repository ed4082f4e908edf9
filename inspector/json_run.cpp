#include "inspector/json_run.h"

#include <cstring>
#include <string>

#include "cli/console.h"
#include "cli/fd_streams.h"
#include "cli/files.h"
#include "cli/output.h"
#include "cli/program.h"
#include "cli/signals.h"
#include "inspector/check_run.h"
#include "inspector/checker.h"
#include "inspector/json_listing.h"
#include "inspector/name_feed.h"
#include "inspector/options.h"
#include "inspector/results.h"
#include "inspector/tee_listing.h"
#include "inspector/walk.h"
#include "textout/text_out.h"

namespace inspector {
namespace {

class JsonRun final : public NameFeedRun {
 public:
  JsonRun(gifstream::ByteSink& out_sink, gifstream::ByteSink& err_sink, Terminals terminals)
      : out_sink_(out_sink),
        console_(out_sink, err_sink, false),
        out_(console_.out_sink()),
        listing_(out_),
        err_terminal_(terminals.err) {}

  void say(const std::string& line) {
    out_.flush();
    console_.err(line);
  }
  // Everything listed so far reaches standard output.
  void flush() override {
    out_.flush();
    console_.flush();
  }
  std::string shown(std::string_view name) const override {
    return err_terminal_ ? textout::visible_on_terminal(name) : std::string(name);
  }
  // False when the run is to stop: interrupted, or nobody reads the listing any more.
  bool going_on() const override { return !cli::interrupted() && !out_sink_.closed_by_reader(); }
  void name_too_long(std::string_view name) override {
    fail(name, "the name is longer than a list line may be", kNoInput);
  }
  void list_failed(const std::string& line, Result result) override {
    if (!line.empty()) say(line);
    note(result);
  }

  // Lists one file; the result notes the first file that could not be read whole.
  void file(std::string_view name, bool stdin_is_list) override {
    if (cli::names_standard_input(name) && stdin_is_list) {
      fail(name, "standard input is the list of names", kNoInput);
      return;
    }
    const cli::Input input = cli::open_input(name);
    if (input.interrupted) return;  // while a FIFO waited for its writer: the run ends
    if (input.fd < 0) {
      say(cli::reason_line("Input GIF", shown(name), "opened", input.error));
      listing_.error(name, std::strerror(input.error), kNoInput);
      note(kNoInput);
      return;
    }
    if (cli::standard_output_is_input(input.fd)) {
      // Its record would be written into the file itself: it gets none.
      say(cli::standard_output_refusal("input", shown(name)));
      note(kOutputIsInput);
    } else {
      list_fd(name, input.fd);
    }
    cli::close_input(input);
  }
  void fail(std::string_view name, std::string_view reason, Result result) {
    say(cli::reason_line("Input GIF", shown(name), "read", reason));
    listing_.error(name, reason, result);
    note(result);
  }

  void check_too() { checking_ = true; }
  // A file could not be read whole: the first such result is the run's.
  void note(Result r) {
    if (result_ == kOk) result_ = r;
  }

  int finish() {
    out_.flush();
    console_.flush();
    if (console_.out_failed()) console_.err(output_failed_line(console_.out_error()));
    if (checking_) {
      if (console_.out_failed()) return kCheckWriteFailed;
      if (cli::interrupted() || result_ != kOk) return kCheckUnreadable;
      return errors_found_ ? kCheckErrors : kCheckClean;
    }
    if (cli::interrupted()) return kInterrupted;
    if (console_.out_failed() && result_ == kOk) return kListingFailed;
    return result_;
  }

 private:
  void list_fd(std::string_view name, int fd) {
    cli::FdSource input(fd);
    listing_.begin_file(name, checking_);
    Options options;
    options.read_to_end = true;
    Result r;
    if (checking_) {
      // One walk for both: the input may be a pipe.
      WalkChecker checker(listing_);
      TeeListing both(listing_, checker.listing());
      WalkEnd end;
      std::optional<cli::FdSource> second;
      const ReadAgain again = read_again(fd, second);
      r = inspect(input, both, nullptr, options, name, &end);
      if (!input.failed()) checker.finish(r, end, again);
      errors_found_ = errors_found_ || listing_.errors_found();
    } else {
      r = inspect(input, listing_, nullptr, options, name);
    }
    if (input.failed()) {
      const int error = input.error();
      say(cli::reason_line("Input GIF", shown(name), "read", error));
      listing_.end_file_with_error(std::strerror(error), kInputReadFailed);
      note(kInputReadFailed);
      return;
    }
    listing_.end_file(r);
  }

  gifstream::ByteSink& out_sink_;
  cli::Console console_;
  textout::TextOut out_;
  JsonListing listing_;
  bool err_terminal_;
  bool checking_ = false;
  bool errors_found_ = false;
  Result result_ = kOk;
};

}  // namespace

int run_json(const CommandLine& cl, gifstream::ByteSink& out_sink, gifstream::ByteSink& err_sink,
             Terminals terminals) {
  JsonRun run(out_sink, err_sink, terminals);
  if (cl.check) run.check_too();
  feed_names(cl, run);
  return run.finish();
}

}  // namespace inspector
