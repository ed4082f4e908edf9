// gif2vornik: a GIF back into the builder script that compiles to the same bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builder/language.h"
#include "decompiler/decompile.h"
#include "decompiler/script_out.h"
#include "gifstream/blocks.h"
#include "inspector/results.h"

namespace {

using decompiler::Target;

// Exit statuses.
constexpr int kExact = 0;
constexpr int kUsage = 1;
constexpr int kFileError = 2;
constexpr int kNotAGif = 3;
constexpr int kWrittenWithNotes = 5;
constexpr int kInterrupted = 6;

constexpr std::string_view kUsageText =
    "usage: gif2vornik [-16 | -32] input.gif [output-script]\n"
    "  -16  write for vornik16, the 16-bit build (the default)\n"
    "  -32  write for vornik, the 32-bit build\n"
    "  (-k is accepted and changes nothing)\n";

volatile std::sig_atomic_t g_interrupted = 0;
extern "C" void note_interrupt(int) { g_interrupted = 1; }

void catch_interrupts() {
  struct sigaction action {};
  action.sa_handler = note_interrupt;  // no SA_RESTART: a waiting read or write returns at once
  sigemptyset(&action.sa_mask);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);  // a closed standard output is a failed write
  std::signal(SIGXFSZ, SIG_IGN);
}

void say(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string shown(std::string_view name) { return decompiler::quoted_for_shell(name); }

// The input's descriptor; an interrupt ends the input as a read error.
class Input final : public gifstream::ByteSource {
 public:
  explicit Input(int fd) : fd_(fd) {}
  std::size_t read_some(std::span<std::uint8_t> bytes) override {
    for (;;) {
      if (g_interrupted) return fail(EINTR);
      const ssize_t n = ::read(fd_, bytes.data(), bytes.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return fail(errno);
    }
  }
  bool failed() const override { return error_ != 0; }
  int error() const { return error_; }

 private:
  std::size_t fail(int e) {
    error_ = e;
    return 0;
  }
  int fd_;
  int error_ = 0;
};

// The script's descriptor; the first failure sticks.
class Output final : public gifstream::ByteSink {
 public:
  explicit Output(int fd) : fd_(fd) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0 && error_ == 0) {
      if (g_interrupted) {
        error_ = EINTR;
        break;
      }
      const ssize_t n = ::write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : EIO;
        break;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    return error_ == 0;
  }
  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

// Where a long chain of a regular file ends, read through its own buffer.
class FileScout final : public decompiler::ChainScout {
 public:
  FileScout(int fd, std::uint64_t size) : fd_(fd), size_(size), buffer_(1 << 16) {}
  bool ends_inside_sub_block(std::uint64_t offset) override {
    std::uint64_t at = offset;
    for (;;) {
      if (at >= size_) return false;  // at a sub-block boundary
      const int s = byte_at(at);
      if (s < 0) return false;  // a read error is the walk's to meet
      if (s == 0) return false;
      at += static_cast<std::uint64_t>(s) + 1;
      if (at > size_) return true;
    }
  }

 private:
  int byte_at(std::uint64_t at) {
    if (at < start_ || at >= start_ + filled_) {
      const ssize_t n = ::pread(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(at));
      if (n <= 0) return -1;
      start_ = at;
      filled_ = static_cast<std::size_t>(n);
    }
    return buffer_[at - start_];
  }
  int fd_;
  std::uint64_t size_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t start_ = 0;
  std::size_t filled_ = 0;
};

// Notes on standard error, as many as are worth reading.
class ReportedNotes final : public decompiler::NoteSink {
 public:
  explicit ReportedNotes(std::string input) : input_(std::move(input)) {}
  void note(std::uint64_t offset, std::string_view what) override {
    if (++count_ <= 100)
      say("gif2vornik: " + input_ + ": offset " + std::to_string(offset) + ": " +
          std::string(what) + "\n");
  }
  std::uint64_t count() const { return count_; }

 private:
  std::string input_;
  std::uint64_t count_ = 0;
};

// The 32-bit build's comment and the Trailer, as the last bytes of a file it wrote.
std::vector<std::uint8_t> build32_ending() {
  const std::string_view text = builder::kSignatureText;
  std::vector<std::uint8_t> e{gifstream::kExtensionIntroducer, gifstream::kCommentLabel,
                              static_cast<std::uint8_t>(text.size())};
  e.insert(e.end(), text.begin(), text.end());
  e.push_back(gifstream::kBlockTerminator);
  e.push_back(gifstream::kTrailer);
  return e;
}

bool ends_as_build32_wrote(int fd, std::uint64_t size) {
  const std::vector<std::uint8_t> ending = build32_ending();
  if (size < ending.size()) return false;
  std::vector<std::uint8_t> last(ending.size());
  const ssize_t n = ::pread(fd, last.data(), last.size(), static_cast<off_t>(size - ending.size()));
  return n == static_cast<ssize_t>(last.size()) && last == ending;
}

bool last_byte_is_trailer(int fd, std::uint64_t size) {
  std::uint8_t b = 0;
  return size > 0 && ::pread(fd, &b, 1, static_cast<off_t>(size - 1)) == 1 &&
         b == gifstream::kTrailer;
}

// A failed run leaves nothing under the script's name: the file is emptied through the
// descriptor written, and the name removed while it still names that file.
void discard(int fd, const std::string& name, const struct stat& written) {
  if (::ftruncate(fd, 0) != 0) {
    // Not a file that can be emptied (a pipe, a device): nothing of it is ours to remove.
  }
  struct stat now;
  if (::lstat(name.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == written.st_dev &&
      now.st_ino == written.st_ino)
    ::unlink(name.c_str());
}

int run(int argc, char** argv) {
  std::optional<Target> forced;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "-16") {
      forced = Target::kBuild16;
    } else if (a == "-32") {
      forced = Target::kBuild32;
    } else if (a == "-k") {
      // Once the way to keep going with a nearest script; every script is exact now.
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
  const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    say("gif2vornik: " + shown(input) + ": " + std::strerror(errno) + "\n");
    return kFileError;
  }
  struct stat in_stat {};
  ::fstat(in, &in_stat);
  const bool regular = S_ISREG(in_stat.st_mode);
  std::optional<std::uint64_t> size;
  if (regular) size = static_cast<std::uint64_t>(in_stat.st_size);
  const Target target =
      forced ? *forced
             : (regular && ends_as_build32_wrote(in, *size) ? Target::kBuild32 : Target::kBuild16);

  Input source(in);
  ReportedNotes notes(shown(input));
  std::optional<FileScout> scout;
  if (regular && !last_byte_is_trailer(in, *size)) scout.emplace(in, *size);
  decompiler::Decompiler decompiler(source, target, notes, scout ? &*scout : nullptr);
  const std::uint8_t prologue = decompiler.read_prologue();
  if (g_interrupted) return kInterrupted;
  if (prologue == inspector::kInputReadFailed) {
    say("gif2vornik: " + shown(input) + ": " + std::strerror(source.error()) + "\n");
    return kFileError;
  }
  if (prologue != inspector::kOk) {
    say("gif2vornik: " + shown(input) +
        ": not a GIF file (no GIF87a or GIF89a Header and Logical Screen Descriptor)\n");
    return kNotAGif;
  }

  // The script is created only now that there is a GIF to write it for.
  int out = STDOUT_FILENO;
  struct stat out_stat {};
  bool created = false;
  if (names.size() == 2) {
    const std::string& name = names[1];
    struct stat st;
    if (::stat(name.c_str(), &st) == 0 && st.st_dev == in_stat.st_dev &&
        st.st_ino == in_stat.st_ino) {
      say("gif2vornik: " + shown(name) + ": is the input file; nothing written\n");
      return kFileError;
    }
    out = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (out < 0 || ::fstat(out, &out_stat) != 0 ||
        (S_ISREG(out_stat.st_mode) && ::ftruncate(out, 0) != 0)) {
      say("gif2vornik: " + shown(name) + ": " + std::strerror(errno) + "\n");
      return kFileError;
    }
    created = S_ISREG(out_stat.st_mode);
  }

  Output sink(out);
  {
    inspector::TextOut script(sink);
    decompiler::ScriptHead head{input, size, names.size() == 2 ? names[1] : std::string_view{}};
    decompiler.write_script(script, head);
  }
  bool failed = g_interrupted || source.failed() || sink.error() != 0;
  int close_error = 0;
  if (!failed && out != STDOUT_FILENO) {
    if (::close(out) != 0 && errno != EINTR) {
      close_error = errno;
      failed = true;
      // Opened again to be emptied, only while the name still leads to the file written.
      out = ::open(names[1].c_str(), O_WRONLY | O_CLOEXEC);
      struct stat st;
      if (out >= 0 && (::fstat(out, &st) != 0 || st.st_dev != out_stat.st_dev ||
                       st.st_ino != out_stat.st_ino)) {
        ::close(out);
        out = -1;
      }
    } else {
      out = -1;
    }
  }
  if (failed) {
    if (g_interrupted) {
      say("gif2vornik: interrupted; no script written\n");
    } else if (source.failed()) {
      say("gif2vornik: " + shown(input) + ": " + std::strerror(source.error()) +
          "; no script written\n");
    } else {
      say("gif2vornik: the script could not be written whole: " +
          std::string(std::strerror(sink.error() != 0 ? sink.error() : close_error)) + "\n");
    }
    if (created && out >= 0) discard(out, names[1], out_stat);
    if (out >= 0 && out != STDOUT_FILENO) ::close(out);
    return g_interrupted ? kInterrupted : kFileError;
  }
  return notes.count() > 0 ? kWrittenWithNotes : kExact;
}

}  // namespace

int main(int argc, char** argv) {
  catch_interrupts();
  return run(argc, argv);
}
