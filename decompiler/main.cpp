// gif2vornik: a GIF back into the builder script that compiles to the same bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "decompiler/decompile.h"
#include "inspector/fd_streams.h"
#include "inspector/results.h"

namespace {

using decompiler::Target;

// Exit statuses.
constexpr int kExact = 0;
constexpr int kUsage = 1;
constexpr int kFileError = 2;
constexpr int kNotAGif = 3;
constexpr int kInexpressible = 4;
constexpr int kWrittenWithNotes = 5;

constexpr std::string_view kUsageText =
    "usage: gif2vornik [-16] [-k] input.gif [output-script]\n"
    "  -16  write for vornik16, the 16-bit build (exact for any file it can express)\n"
    "  -k   keep going: write the nearest script, with a note line at its top for each block\n"
    "       that will differ\n";

constexpr std::size_t kMaxReportedNotes = 100;

void say(std::string_view text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A sink that remembers its first failure.
class CheckedSink final : public gifstream::ByteSink {
 public:
  explicit CheckedSink(gifstream::ByteSink& inner) : inner_(inner) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    if (!failed_ && !inner_.write(bytes)) failed_ = true;
    return !failed_;
  }
  bool failed() const { return failed_; }

 private:
  gifstream::ByteSink& inner_;
  bool failed_ = false;
};

// Notes reported on standard error, as many as are worth reading.
class ReportedNotes final : public decompiler::NoteSink {
 public:
  // print: false only counts them.
  ReportedNotes(std::string_view input, bool print) : input_(input), print_(print) {}
  void note(std::uint64_t offset, std::string_view what) override {
    if (++count_ <= kMaxReportedNotes && print_)
      say("gif2vornik: " + input_ + ": offset " + std::to_string(offset) + ": " +
          std::string(what) + "\n");
  }
  std::uint64_t count() const { return count_; }

 private:
  std::string input_;
  bool print_;
  std::uint64_t count_ = 0;
};

// Notes as the script's first lines, which the builder passes over.
class ScriptNotes final : public decompiler::NoteSink {
 public:
  explicit ScriptNotes(inspector::TextOut& out) : out_(out) {}
  void note(std::uint64_t offset, std::string_view what) override {
    out_.put("note: offset ");
    out_.put(std::to_string(offset));
    out_.put(": ");
    out_.put(what);
    out_.put("\n");
  }

 private:
  inspector::TextOut& out_;
};

// A descriptor the walk can be run over twice: the input itself, or a spooled copy of it.
int rewindable(int fd) {
  if (::lseek(fd, 0, SEEK_SET) == 0) return fd;
  int spool = ::open(P_tmpdir, O_TMPFILE | O_RDWR, 0600);
  if (spool < 0) {
    std::string name = std::string(P_tmpdir) + "/gif2vornik-XXXXXX";
    spool = ::mkstemp(name.data());
    if (spool >= 0) ::unlink(name.c_str());
  }
  if (spool < 0) return -1;
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) return -1;
    if (n == 0) break;
    if (::write(spool, buf.data(), static_cast<std::size_t>(n)) != n) return -1;
  }
  ::close(fd);
  return ::lseek(spool, 0, SEEK_SET) == 0 ? spool : -1;
}

struct Walk {
  decompiler::Decompiled result;
  bool read_failed = false;
};

Walk walk(int fd, inspector::TextOut* script, decompiler::NoteSink& notes, Target target) {
  Walk w;
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    w.read_failed = true;
    return w;
  }
  inspector::FdSource source(fd);
  w.result = decompiler::decompile(source, script, notes, target);
  w.read_failed = source.failed() || w.result.walk_result == inspector::kInputReadFailed;
  return w;
}

int run(int argc, char** argv) {
  Target target = Target::kBuild32;
  bool keep_going = false;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "-16") {
      target = Target::kBuild16;
    } else if (a == "-k") {
      keep_going = true;
    } else if (a.size() > 1 && a[0] == '-') {
      say(kUsageText);
      return kUsage;
    } else {
      names.emplace_back(a);
    }
  }
  if (names.empty() || names.size() > 2) {
    say(kUsageText);
    return kUsage;
  }
  const std::string& input = names[0];
  int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0 || (in = rewindable(in)) < 0) {
    say("gif2vornik: " + input + ": cannot be opened or read\n");
    return kFileError;
  }

  // First the check, so that nothing is written for a file that cannot be given back.
  ReportedNotes reported(input, !keep_going);
  const Walk check = walk(in, nullptr, reported, target);
  if (check.read_failed) {
    say("gif2vornik: " + input + ": cannot be read\n");
    return kFileError;
  }
  if (decompiler::is_not_a_gif(check.result.walk_result)) {
    say("gif2vornik: " + input +
        ": not a GIF file (no GIF87a or GIF89a Header and Logical "
        "Screen Descriptor)\n");
    return kNotAGif;
  }
  if (reported.count() > 0 && !keep_going) {
    if (reported.count() > kMaxReportedNotes)
      say("gif2vornik: " + input + ": and " + std::to_string(reported.count() - kMaxReportedNotes) +
          " more\n");
    say("gif2vornik: " + input + ": no script written; -k writes the nearest one" +
        (target == Target::kBuild32 ? ", -16 one for the 16-bit builder" : "") + "\n");
    return kInexpressible;
  }

  int out = STDOUT_FILENO;
  bool created = false;
  struct stat out_stat {};
  struct stat in_stat {};
  ::fstat(in, &in_stat);
  if (names.size() == 2) {
    const std::string& name = names[1];
    struct stat st;
    if (::stat(name.c_str(), &st) == 0 && st.st_dev == in_stat.st_dev &&
        st.st_ino == in_stat.st_ino) {
      say("gif2vornik: " + name + " is the input file; nothing written\n");
      return kFileError;
    }
    out = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (out < 0 || ::fstat(out, &st) != 0 || (S_ISREG(st.st_mode) && ::ftruncate(out, 0) != 0)) {
      say("gif2vornik: " + name + ": cannot be created\n");
      return kFileError;
    }
    created = S_ISREG(st.st_mode);
    out_stat = st;
  }
  inspector::FdSink fd_sink(out);
  CheckedSink sink(fd_sink);
  bool failed = false;
  {
    inspector::TextOut script(sink);
    if (reported.count() > 0) {
      ScriptNotes notes(script);
      failed = walk(in, nullptr, notes, target).read_failed;
    }
    ReportedNotes again(input, false);  // the same notes as the check's
    failed = failed || walk(in, &script, again, target).read_failed;
    script.flush();
  }
  if (out != STDOUT_FILENO && ::close(out) != 0) failed = true;
  if (failed || sink.failed()) {
    say("gif2vornik: the script could not be written whole\n");
    // Only the regular file this run emptied, never what has replaced it since.
    struct stat now;
    if (created && ::stat(names[1].c_str(), &now) == 0 && now.st_dev == out_stat.st_dev &&
        now.st_ino == out_stat.st_ino)
      ::unlink(names[1].c_str());
    return kFileError;
  }
  if (reported.count() > 0) {
    const std::uint64_t n = reported.count();
    say("gif2vornik: " + input + ": " + std::to_string(n) + (n == 1 ? " block" : " blocks") +
        " will differ; the notes at the top of the script say how\n");
    return kWrittenWithNotes;
  }
  return kExact;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  return run(argc, argv);
}
