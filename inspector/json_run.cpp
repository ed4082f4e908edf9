#include "inspector/json_run.h"

#include <cstring>
#include <memory>
#include <string>

#include "cli/console.h"
#include "cli/fd_streams.h"
#include "cli/files.h"
#include "cli/ordered_jobs.h"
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

// What one file makes of the run's result.
struct ListedFile {
  Result result = kOk;  // the first that says the file could not be read whole
  bool errors_found = false;
};

// Lists one file: its objects to `out_sink`, why it cannot be read to `err_sink`.
class FileListing {
 public:
  FileListing(gifstream::ByteSink& out_sink, gifstream::ByteSink& err_sink, bool checking,
              bool err_terminal)
      : out_(out_sink),
        listing_(out_),
        err_(err_sink),
        checking_(checking),
        err_terminal_(err_terminal) {}

  static std::string shown(std::string_view name, bool err_terminal) {
    return err_terminal ? textout::visible_on_terminal(name) : std::string(name);
  }
  const ListedFile& listed() const { return listed_; }

  void list(std::string_view name, bool stdin_is_list) {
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

 private:
  std::string shown(std::string_view name) const { return shown(name, err_terminal_); }
  void say(const std::string& line) {
    out_.flush();
    (void)err_.write({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
  }
  void note(Result r) {
    if (listed_.result == kOk) listed_.result = r;
  }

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
      listed_.errors_found = listing_.errors_found();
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

  textout::TextOut out_;
  JsonListing listing_;
  gifstream::ByteSink& err_;
  bool checking_;
  bool err_terminal_;
  ListedFile listed_;
};

class JsonRun final : public NameFeedRun {
 public:
  JsonRun(gifstream::ByteSink& out_sink, gifstream::ByteSink& err_sink, Terminals terminals,
          bool checking, unsigned jobs)
      : out_sink_(out_sink),
        console_(out_sink, err_sink, false),
        err_terminal_(terminals.err),
        checking_(checking),
        jobs_(jobs, console_, [this] { return going_on_now(); }) {}

  // Everything listed so far reaches standard output.
  void flush() override {
    jobs_.drain();
    console_.flush();
  }
  std::string shown(std::string_view name) const override {
    return FileListing::shown(name, err_terminal_);
  }
  bool going_on() const override { return !jobs_.stopped() && going_on_now(); }
  void name_too_long(std::string_view name) override {
    list(name, [](FileListing& l, const std::string& n) {
      l.fail(n, "the name is longer than a list line may be", kNoInput);
    });
  }
  void list_failed(const std::string& line, Result result) override {
    jobs_.drain();
    if (!line.empty()) console_.err(line);
    note(result);
  }
  // Lists one file; the result notes the first file that could not be read whole.
  void file(std::string_view name, bool stdin_is_list) override {
    list(name, [stdin_is_list](FileListing& l, const std::string& n) { l.list(n, stdin_is_list); });
  }

  int finish() {
    jobs_.drain();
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
  // False when the run is to stop: interrupted, or nobody reads the listing any more.
  bool going_on_now() const { return !cli::interrupted() && !out_sink_.closed_by_reader(); }
  // A file could not be read whole: the first such result is the run's.
  void note(Result r) {
    if (result_ == kOk) result_ = r;
  }
  // Runs `what` on a FileListing of the file `name`, beside the others, and notes its outcome
  // in order.
  template <class What>
  void list(std::string_view name, What what) {
    auto listed = std::make_shared<ListedFile>();
    jobs_.add(
        [listed, what, n = std::string(name), checking = checking_, terminal = err_terminal_](
            gifstream::ByteSink& out, gifstream::ByteSink& err) {
          FileListing l(out, err, checking, terminal);
          what(l, n);
          *listed = l.listed();
        },
        [this, listed] {
          note(listed->result);
          errors_found_ = errors_found_ || listed->errors_found;
        },
        cli::names_standard_input(name));
  }

  gifstream::ByteSink& out_sink_;
  cli::Console console_;
  bool err_terminal_;
  bool checking_;
  bool errors_found_ = false;
  Result result_ = kOk;
  cli::OrderedJobs jobs_;
};

}  // namespace

int run_json(const CommandLine& cl, gifstream::ByteSink& out_sink, gifstream::ByteSink& err_sink,
             Terminals terminals) {
  JsonRun run(out_sink, err_sink, terminals, cl.check, cl.jobs);
  feed_names(cl, run);
  return run.finish();
}

}  // namespace inspector
