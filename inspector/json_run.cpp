#include "inspector/json_run.h"

#include <array>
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
#include "inspector/options.h"
#include "inspector/results.h"
#include "inspector/tee_listing.h"
#include "inspector/walk.h"
#include "textout/text_out.h"

namespace inspector {
namespace {

// The names of a list, one a line, read in pieces: memory stays bounded by the longest name
// taken, which is kMaxName.
class NameList {
 public:
  static constexpr std::size_t kMaxName = std::size_t{1} << 16;

  explicit NameList(gifstream::ByteSource& source) : source_(source) {}
  // The next name that is not empty; false at the end of the list. `too_long`: the line was
  // longer than kMaxName, and `name` holds its beginning.
  bool next(std::string& name, bool& too_long) {
    name.clear();
    too_long = false;
    for (;;) {
      if (begin_ == end_) {
        begin_ = 0;
        end_ = source_.read_some(buffer_);
        if (end_ == 0) {
          if (!name.empty() || too_long) return true;  // a last line without its line feed
          return false;
        }
      }
      const char* data = reinterpret_cast<const char*>(buffer_.data());
      const void* lf = std::memchr(data + begin_, '\n', end_ - begin_);
      const std::size_t stop =
          lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : end_;
      const std::size_t room = kMaxName - name.size();
      if (stop - begin_ > room) too_long = true;
      name.append(data + begin_, std::min(stop - begin_, room));
      begin_ = stop;
      if (lf == nullptr) continue;
      ++begin_;
      if (!name.empty() || too_long) return true;
    }
  }
  bool failed() const { return source_.failed(); }

 private:
  gifstream::ByteSource& source_;
  std::array<std::uint8_t, 1 << 16> buffer_;
  std::size_t begin_ = 0, end_ = 0;
};

class JsonRun {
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
  void flush() {
    out_.flush();
    console_.flush();
  }
  std::string shown(std::string_view name) const {
    return err_terminal_ ? textout::visible_on_terminal(name) : std::string(name);
  }
  // False when the run is to stop: interrupted, or nobody reads the listing any more.
  bool going_on() const { return !cli::interrupted() && !out_sink_.closed_by_reader(); }

  // Lists one file; the result notes the first file that could not be read whole.
  void list(std::string_view name, bool stdin_is_list) {
    ++names_;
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

  void check_too(Severity least_shown) {
    checking_ = true;
    listing_.show_from(least_shown);
  }
  // A file could not be read whole: the first such result is the run's.
  void note(Result r) {
    if (result_ == kOk) result_ = r;
  }

  int finish() {
    out_.flush();
    console_.flush();
    if (console_.out_failed()) console_.err(output_failed_line(console_.out_error()));
    if (checking_ && !console_.out_failed() && going_on() && (names_ > 1 || found_.total() > 0))
      console_.err(check_summary_line(files_, found_, files_with_errors_));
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
      ++files_;
      found_.add(listing_.found());
      if (listing_.errors_found()) ++files_with_errors_;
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
  // For the summary line of a check: the names taken and the files checked.
  std::uint64_t names_ = 0, files_ = 0, files_with_errors_ = 0;
  FindingCounts found_;
  Result result_ = kOk;
};

}  // namespace

int run_json(const CommandLine& cl, gifstream::ByteSink& out_sink, gifstream::ByteSink& err_sink,
             Terminals terminals) {
  JsonRun run(out_sink, err_sink, terminals);
  if (cl.check) run.check_too(cl.shown.least);
  const bool stdin_is_list = cl.files_from && cli::names_standard_input(*cl.files_from);
  for (const std::string& name : cl.names) {
    if (!run.going_on()) break;
    run.list(name, stdin_is_list);
  }
  if (cl.files_from && run.going_on()) {
    const cli::Input list_input = cli::open_input(*cl.files_from);
    if (list_input.fd < 0) {
      if (!list_input.interrupted)
        run.say(cli::reason_line("List of names", run.shown(*cl.files_from), "opened",
                                 list_input.error));
      run.note(kNoInput);
      return run.finish();
    }
    // A list that may wait for its next name (a pipe, a terminal) sees the objects of the
    // names before it first, so that a program feeding names one by one can read as it goes.
    const bool list_waits = cli::may_wait(list_input.fd);
    cli::FdSource source(list_input.fd, [&] {
      if (list_waits) run.flush();
    });
    NameList list(source);
    std::string name;
    bool too_long = false;
    while (run.going_on() && list.next(name, too_long)) {
      if (too_long) {
        run.fail(name, "the name is longer than a list line may be", kNoInput);
      } else {
        run.list(name, stdin_is_list);
      }
    }
    cli::close_input(list_input);
    if (list.failed() && !cli::interrupted()) {
      run.say(cli::reason_line("List of names", run.shown(*cl.files_from), "read", source.error()));
      run.note(kInputReadFailed);
      return run.finish();
    }
  }
  return run.finish();
}

}  // namespace inspector
