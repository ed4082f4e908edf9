#include "inspector/json_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "cli/console.h"
#include "cli/fd_streams.h"
#include "cli/files.h"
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
  std::string shown(std::string_view name) const {
    return err_terminal_ ? textout::visible_on_terminal(name) : std::string(name);
  }
  // False when the run is to stop: interrupted, or nobody reads the listing any more.
  bool going_on() const { return !cli::interrupted() && !out_sink_.closed_by_reader(); }

  // Lists one file; the result notes the first file that could not be read whole.
  void list(std::string_view name, bool stdin_is_list) {
    if (name == "-") {
      if (stdin_is_list) {
        fail(name, "standard input is the list of names", kNoInput);
        return;
      }
      list_fd(name, STDIN_FILENO);
      return;
    }
    const std::string path(name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      say(cli::reason_line("Input GIF", shown(name), "opened", error));
      listing_.error(name, std::strerror(error), kNoInput);
      note(kNoInput);
      return;
    }
    list_fd(name, fd);
    ::close(fd);
  }
  void fail(std::string_view name, std::string_view reason, Result result) {
    say(cli::reason_line("Input GIF", shown(name), "read", reason));
    listing_.error(name, reason, result);
    note(result);
  }

  void check_too() { checking_ = true; }

  int finish() {
    out_.flush();
    console_.flush();
    if (checking_) {
      if (cli::interrupted() || console_.out_failed() || result_ != kOk) return kCheckUnreadable;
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
      r = inspect(input, both, nullptr, options, name, &end);
      if (!input.failed()) checker.finish(r, end);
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
  void note(Result r) {
    if (result_ == kOk) result_ = r;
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

int run_json(std::span<const std::string_view> words, gifstream::ByteSink& out_sink,
             gifstream::ByteSink& err_sink, Terminals terminals) {
  JsonRun run(out_sink, err_sink, terminals);
  std::optional<std::string_view> list_name;
  bool names_given = false;
  bool options_end = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view w = words[i];
    if (!options_end && w == "--") {
      options_end = true;
    } else if (!options_end && (w == "--json" || w == "--check")) {
      if (w == "--check") run.check_too();
    } else if (!options_end && w == "--files-from") {
      if (i + 1 == words.size()) {
        run.say("quessa: --files-from needs the name of a list, or - for standard input\n");
        return kNoArguments;
      }
      list_name = words[++i];
    } else if (!options_end && w.size() > 2 && w.starts_with("--")) {
      run.say("quessa: " + run.shown(w) + " is no option of --json\n");
      return kNoArguments;
    } else {
      names_given = true;
    }
  }
  if (!names_given && !list_name) {
    run.say("quessa: --json needs the names of the files to list, or --files-from LIST\n");
    return kNoArguments;
  }

  const bool stdin_is_list = list_name == std::string_view("-");
  options_end = false;
  for (std::size_t i = 0; i < words.size() && run.going_on(); ++i) {
    const std::string_view w = words[i];
    if (!options_end && w == "--") {
      options_end = true;
    } else if (!options_end && w == "--files-from") {
      ++i;
    } else if (!options_end && (w == "--json" || w == "--check")) {
    } else {
      run.list(w, stdin_is_list);
    }
  }
  if (list_name && run.going_on()) {
    int fd = STDIN_FILENO;
    if (!stdin_is_list) {
      const std::string path(*list_name);
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        run.say(cli::reason_line("List of names", run.shown(*list_name), "opened", errno));
        (void)run.finish();
        return kNoInput;
      }
    }
    cli::FdSource source(fd);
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
    const bool list_failed = list.failed();
    const int list_error = source.error();
    if (fd != STDIN_FILENO) ::close(fd);
    if (list_failed && !cli::interrupted()) {
      run.say(cli::reason_line("List of names", run.shown(*list_name), "read", list_error));
      const int r = run.finish();
      return r != kOk ? r : kInputReadFailed;
    }
  }
  return run.finish();
}

}  // namespace inspector
