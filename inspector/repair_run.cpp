#include "inspector/repair_run.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli/console.h"
#include "cli/fd_streams.h"
#include "cli/files.h"
#include "cli/output.h"
#include "cli/program.h"
#include "cli/signals.h"
#include "inspector/block_records.h"
#include "inspector/checker.h"
#include "inspector/findings.h"
#include "inspector/patch.h"
#include "inspector/repair.h"
#include "inspector/results.h"

namespace inspector {
namespace {

constexpr std::string_view kCopyWhat = "Repaired GIF";
constexpr std::string_view kPatchWhat = "Patch";
constexpr std::string_view kUndoWhat = "Original GIF";
constexpr std::size_t kFileBuffer = std::size_t{1} << 18;

std::string quoted(const cli::Console& console, const std::string& name) {
  std::string text = "\"";
  text.append(console.shown(name)).append("\"");
  return text;
}

std::string counted(std::uint64_t n, std::string_view noun) {
  return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

// An output created at its first write (or by open()), so that a run that fails before it
// leaves the name as it was; `first` is written to it at once.
class LazyOutput final : public gifstream::ByteSink {
 public:
  LazyOutput(cli::OutputFile& file, int protected_fd, std::string_view what, cli::Console& console,
             std::string first = {})
      : file_(file),
        protected_fd_(protected_fd),
        what_(what),
        console_(console),
        first_(std::move(first)) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    if (!tried_) (void)open();
    return sink_ && sink_->write(bytes);
  }
  int error() const override { return sink_ ? sink_->error() : 0; }
  bool open() {
    if (tried_) return sink_.has_value();
    tried_ = true;
    if (file_.open(protected_fd_) != cli::OpenOutcome::kOpen) {
      if (!cli::interrupted())
        console_.err(cli::reason_line(what_, console_.shown(file_.name()), file_.opened()));
      return false;
    }
    sink_.emplace(file_.fd(), kFileBuffer);
    return first_.empty() ||
           sink_->write({reinterpret_cast<const std::uint8_t*>(first_.data()), first_.size()});
  }
  bool opened() const { return sink_.has_value(); }
  // The bytes written so far reach the file; a failure is told by flush().
  bool push() { return sink_ && sink_->flush(); }
  // Flushed; false (and said) when some byte did not reach the file.
  bool flush() {
    if (!sink_) return false;
    if (sink_->flush()) return true;
    console_.err(cli::reason_line(what_, console_.shown(file_.name()), "written", sink_->error()));
    return false;
  }
  bool close() {
    const int e = file_.close();
    if (e == 0) return true;
    console_.err(cli::reason_line(what_, console_.shown(file_.name()), "written", e));
    return false;
  }
  void discard() { (void)file_.discard(); }

 private:
  cli::OutputFile& file_;
  int protected_fd_;
  std::string_view what_;
  cli::Console& console_;
  std::string first_;
  bool tried_ = false;
  std::optional<cli::FileSink> sink_;
};

// The errors that --check finds in the copy, by name in the order first found.
class ErrorsLeft final : public FindingSink {
 public:
  void finding(const Finding& f) override {
    if (f.name == "no-image") no_image_ = true;
    if (f.severity != Severity::kError) return;
    ++total_;
    for (auto& [name, count] : names_) {
      if (name == f.name) {
        ++count;
        return;
      }
    }
    names_.emplace_back(f.name, 1);
  }
  std::uint64_t total() const { return total_; }
  // The copy holds no image (a warning): what the repair kept is no picture.
  bool no_image() const { return no_image_; }
  // "too-few-pixels, code-size (2)"
  std::string text() const {
    std::string s;
    for (const auto& [name, count] : names_) {
      if (!s.empty()) s += ", ";
      s += name;
      if (count > 1) s += " (" + std::to_string(count) + ")";
    }
    return s;
  }

 private:
  std::vector<std::pair<std::string_view, std::uint64_t>> names_;
  std::uint64_t total_ = 0;
  bool no_image_ = false;
};

// The threads that decode the copy's images for its check, besides the repair's and the
// check's own: one fewer than the processors the run may use, at most 3.
unsigned decode_threads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cpus = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return static_cast<unsigned>(std::clamp(cpus - 1, 0, 3));
}

std::optional<std::uint64_t> regular_size(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

enum class CopyCheck : std::uint8_t {
  kChecked,      // the errors left are counted
  kLater,        // no thread beside the repair: the copy is checked once written
  kOutOfMemory,  // the check ran out of memory
  kUnread,       // the copy could not be read back
};

CopyCheck checked_copy(gifstream::ByteSource& copy, ErrorsLeft& left,
                       RasterAhead* ahead = nullptr) {
  try {
    return check_stream(copy, left, {}, ahead) == kOk ? CopyCheck::kChecked : CopyCheck::kUnread;
  } catch (const std::bad_alloc&) {
    return CopyCheck::kOutOfMemory;
  }
}

// The copy open as `fd`, written and flushed, checked from its first byte; `why` receives the
// reason it could not be read back.
CopyCheck check_written(int fd, ErrorsLeft& left, std::string& why) {
  if (!regular_size(fd) || ::lseek(fd, 0, SEEK_SET) != 0) {
    why =
        "the system gives no thread to check it beside the repair, and it is no file to read "
        "back";
    return CopyCheck::kUnread;
  }
  cli::FdSource source(fd);
  const CopyCheck checked = checked_copy(source, left);
  if (checked == CopyCheck::kUnread) why = std::strerror(source.error());
  return checked;
}

// A copy that is or will be a regular file: it can be read back as it is written.
bool regular_or_new(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

// The copy, told to the threads that read it back each time another piece of it has reached
// the file, and at the end.
class PublishedCopy final : public gifstream::ByteSink {
 public:
  static constexpr std::uint64_t kPiece = std::uint64_t{1} << 18;

  PublishedCopy(LazyOutput& copy, const cli::OutputFile& file, WrittenFile& written)
      : copy_(copy), file_(file), written_(written) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    const bool ok = copy_.write(bytes);
    size_ += bytes.size();
    if (size_ - told_ >= kPiece) tell();
    return ok;
  }
  int error() const override { return copy_.error(); }
  // No more bytes: the readers meet the end of what reached the file.
  void finish() {
    tell();
    written_.close();
  }
  // The bytes written so far reach the file, and the readers are told.
  void tell() {
    if (!copy_.opened() || !copy_.push()) return;
    told_ = size_;
    written_.written(file_.fd(), size_);
  }

 private:
  LazyOutput& copy_;
  const cli::OutputFile& file_;
  WrittenFile& written_;
  std::uint64_t size_ = 0, told_ = 0;
};

// Both sinks; the first one's result.
class BothSinks final : public gifstream::ByteSink {
 public:
  BothSinks(gifstream::ByteSink& a, gifstream::ByteSink& b) : a_(a), b_(b) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    (void)b_.write(bytes);
    return a_.write(bytes);
  }
  int error() const override { return a_.error(); }

 private:
  gifstream::ByteSink &a_, &b_;
};

class NoBytes final : public gifstream::ByteSink {
 public:
  bool write(std::span<const std::uint8_t>) override { return true; }
};

class NoEdits final : public EditSink {
 public:
  void begin(std::uint64_t, std::string_view) override {}
  void deleted(std::span<const std::uint8_t>) override {}
  void inserted(std::span<const std::uint8_t>) override {}
  void end(std::string_view) override {}
};

// Refuses an output that is one of the files the run reads, or an existing file the overwrite
// rule keeps; 0 when it may be written.
int refuse_output(cli::Console& console, cli::OutputFile& output, std::string_view what,
                  std::initializer_list<const std::string*> inputs) {
  bool kept = false;
  for (const std::string* input : inputs) {
    const cli::OpenOutcome refusal = output.refusal(*input);
    if (refusal == cli::OpenOutcome::kIsProtected) {
      console.err(std::string(what) + " " + quoted(console, output.name()) + " is the file " +
                  quoted(console, *input) + " itself: it is left untouched.\n");
      return kOutputIsInput;
    }
    kept = kept || refusal == cli::OpenOutcome::kRefused;
  }
  if (!kept) return 0;
  console.err(cli::refusal_line(what, console.shown(output.name()), output.kept_gif()));
  return kOutputRefused;
}

// The path a name leads to through its symbolic links, those that lead nowhere yet included
// (a link to a file the run is about to create names that file): its folder's real path and
// its last name.
std::string led_to(std::string path) {
  for (int links = 0; links < 40; ++links) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0) break;
    target.resize(static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    if (target[0] != '/' && slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    path = target;
  }
  const auto slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  char* real = ::realpath(folder.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string whole =
      std::string(real) + "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
  std::free(real);
  return whole;
}

bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const auto ia = cli::file_id(a.c_str()), ib = cli::file_id(b.c_str());
  if (ia || ib) return ia && ia == ib;
  return led_to(a) == led_to(b);
}

// Writes all of `line` at the start of the file open as `fd`.
bool write_at_start(int fd, const std::string& line) {
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n =
        ::pwrite(fd, line.data() + done, line.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR && !cli::interrupted()) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string class_line(std::string_view name, const RepairTally::Mended& m) {
  return "  " + std::string(name) + ": " + counted(m.edits, "edit") + ", " +
         counted(m.deleted, "byte") + " deleted, " + std::to_string(m.inserted) + " inserted\n";
}

}  // namespace

int run_repair(const CommandLine& cl, gifstream::ByteSink& out, gifstream::ByteSink& err,
               Terminals terminals) {
  cli::Console console(out, err, false, terminals);
  const std::string& in_name = cl.names[0];
  const std::string& copy_name = cl.names[1];
  const cli::Overwrite overwrite =
      cl.force ? cli::Overwrite::kAnything : cli::Overwrite::kEmptyOnly;
  cli::OutputFile copy_file(copy_name, overwrite, true);
  std::optional<cli::OutputFile> patch_file;
  if (cl.patch_name) patch_file.emplace(*cl.patch_name, overwrite);
  if (const int r = refuse_output(console, copy_file, kCopyWhat, {&in_name}); r != 0) return r;
  if (patch_file) {
    if (const int r = refuse_output(console, *patch_file, kPatchWhat, {&in_name}); r != 0) return r;
    if (same_file(*cl.patch_name, copy_name)) {
      console.err("quessa: the patch and the repaired copy are one file: name two\n");
      return kUsageError;
    }
  }
  const cli::Input input = cli::open_input(in_name);
  if (input.interrupted) return kInterrupted;
  if (input.fd < 0) {
    console.err(cli::reason_line("Input GIF", console.shown(in_name), "opened", input.error));
    return kRepairUnreadable;
  }
  int code = kRepairClean;
  {
    cli::FdSource source(input.fd);
    // The hashes are the patch's: without one, the bytes are only counted.
    HashingSource hashed_in(source, patch_file.has_value());
    LazyOutput copy(copy_file, input.fd, kCopyWhat, console);
    // The proof: the copy checked as --check checks a file, beside the repair, read back from
    // the file as it is written, its images decoded on threads of their own; a copy that is
    // no regular file goes to the check through a ring. Where the system gives no thread, the
    // copy is checked once written, from the file.
    const bool follow = regular_or_new(copy_name);
    WrittenFile written;
    PublishedCopy published(copy, copy_file, written);
    RasterAhead ahead(written, follow ? decode_threads() : 0, [&] { published.tell(); });
    FileFollower followed(written, 0, [&](std::uint64_t at) { ahead.passed(at); });
    std::optional<ByteRing> ring;
    if (!follow) ring.emplace(std::size_t{1} << 20, std::size_t{1} << 18);
    ErrorsLeft left;
    CopyCheck checked = CopyCheck::kChecked;
    std::thread check;
    try {
      check = std::thread([&] {
        checked = checked_copy(follow ? static_cast<gifstream::ByteSource&>(followed) : *ring, left,
                               &ahead);
        ahead.checker_done();
        if (ring) ring->reader_done();
      });
    } catch (const std::system_error&) {
      checked = CopyCheck::kLater;
    }
    std::optional<BothSinks> copy_and_ring;
    if (ring) copy_and_ring.emplace(copy, *ring);
    gifstream::ByteSink* copy_sink = &copy;
    if (check.joinable())
      copy_sink = follow ? static_cast<gifstream::ByteSink*>(&published) : &*copy_and_ring;
    HashingSink hashed_copy(*copy_sink, patch_file.has_value());
    std::optional<LazyOutput> patch;
    std::optional<PatchWriter> writer;
    NoEdits no_edits;
    if (patch_file) {
      patch.emplace(*patch_file, input.fd, kPatchWhat, console, patch_placeholder_line());
      writer.emplace(*patch);
    }
    const RepairTally tally =
        repair_stream(hashed_in, hashed_copy, writer ? static_cast<EditSink&>(*writer) : no_edits,
                      check.joinable() && follow ? &ahead : nullptr);
    published.finish();
    if (ring) ring->close();
    if (check.joinable()) check.join();
    const auto discard_all = [&] {
      if (copy.opened()) copy.discard();
      if (patch && patch->opened()) patch->discard();
    };
    if (cli::interrupted()) {
      discard_all();
      code = kInterrupted;
    } else if (source.failed()) {
      console.err(cli::reason_line("Input GIF", console.shown(in_name), "read", source.error()));
      discard_all();
      code = kRepairUnreadable;
    } else if (!tally.gif) {
      console.err("quessa: " + quoted(console, in_name) +
                  " does not begin with a GIF Header: there is nothing to repair, and no copy is "
                  "made\n");
      code = kRepairUnreadable;
    } else if (!copy.open() || !copy.flush() ||
               (patch && (!patch->open() || !patch->flush() ||
                          !write_at_start(patch_file->fd(),
                                          patch_header_line({.input_size = hashed_in.size(),
                                                             .input_hash = hashed_in.hash(),
                                                             .output_size = hashed_copy.size(),
                                                             .output_hash = hashed_copy.hash(),
                                                             .edits = tally.edits()}))))) {
      discard_all();
      code = kCopyFailed;
    }
    if (code != kRepairClean) {
      cli::close_input(input);
      return code;
    }
    std::string unread =
        followed.failed() ? std::strerror(followed.error()) : "it could not be read back";
    if (checked == CopyCheck::kLater) {
      checked = check_written(copy_file.fd(), left, unread);
      if (cli::interrupted()) {
        discard_all();
        cli::close_input(input);
        return kInterrupted;
      }
    }
    const bool closed = copy.close() && (!patch || patch->close());
    if (!closed || checked != CopyCheck::kChecked) {
      if (checked == CopyCheck::kOutOfMemory)
        console.err("quessa: out of memory while the repaired copy was checked\n");
      else if (checked == CopyCheck::kUnread)
        console.err(cli::reason_line(kCopyWhat, console.shown(copy_name), "checked", unread));
      discard_all();
      cli::close_input(input);
      return kCopyFailed;
    }
    std::string summary;
    if (tally.edits() == 0) {
      summary = "quessa: the repair makes no edit to " + quoted(console, in_name) + ": " +
                quoted(console, copy_name) + " is its copy, byte for byte\n";
    } else {
      summary = "quessa: repaired " + quoted(console, in_name) + " into " +
                quoted(console, copy_name) + " with " + counted(tally.edits(), "edit") + ": " +
                counted(tally.deleted(), "byte") + " deleted, " + std::to_string(tally.inserted()) +
                " inserted\n";
      for (std::size_t c = 0; c < kRepairClasses; ++c) {
        if (tally.by_class[c].edits > 0)
          summary += class_line(kRepairCheckNames[c], tally.by_class[c]);
      }
    }
    if (patch)
      summary += "quessa: the edits are in " + quoted(console, *cl.patch_name) +
                 "; quessa --undo takes them back\n";
    if (left.total() == 0) {
      summary += "quessa: the copy holds no error\n";
    } else {
      summary += "quessa: the copy still holds " + counted(left.total(), "error") +
                 (left.total() == 1 ? " that the repair leaves as it is: "
                                    : " that the repair leaves as they are: ") +
                 left.text() + "\n";
      code = kRepairErrorsLeft;
    }
    if (left.no_image())
      summary += "quessa: the copy holds no image, which decoders that show one refuse\n";
    console.err(summary);
  }
  cli::close_input(input);
  return code;
}

int run_undo(const CommandLine& cl, gifstream::ByteSink& out, gifstream::ByteSink& err,
             Terminals terminals) {
  cli::Console console(out, err, false, terminals);
  const std::string& in_name = cl.names[0];
  const std::string& patch_name = cl.names[1];
  const std::string& out_name = cl.names[2];
  cli::OutputFile out_file(out_name,
                           cl.force ? cli::Overwrite::kAnything : cli::Overwrite::kEmptyOnly);
  if (const int r = refuse_output(console, out_file, kUndoWhat, {&in_name, &patch_name}); r != 0)
    return r;
  if (cli::names_standard_input(in_name) && cli::names_standard_input(patch_name)) {
    console.err("quessa: --undo reads standard input once: name the file or the patch\n");
    return kUsageError;
  }
  const cli::Input input = cli::open_input(in_name);
  if (input.interrupted) return kInterrupted;
  if (input.fd < 0) {
    console.err(cli::reason_line("Input GIF", console.shown(in_name), "opened", input.error));
    return kUndoUnreadable;
  }
  const cli::Input patch = cli::open_input(patch_name);
  if (patch.interrupted || patch.fd < 0) {
    if (!patch.interrupted)
      console.err(cli::reason_line(kPatchWhat, console.shown(patch_name), "opened", patch.error));
    cli::close_input(input);
    return patch.interrupted ? kInterrupted : kUndoUnreadable;
  }
  int code = kUndoDone;
  {
    // Two files are undone once into nothing first, so that a patch that does not fit leaves
    // an existing output (with F) as it was; from a pipe the original is written at once.
    UndoResult undone;
    const off_t in_start = ::lseek(input.fd, 0, SEEK_CUR);
    const off_t patch_start = ::lseek(patch.fd, 0, SEEK_CUR);
    if (regular_size(input.fd) && regular_size(patch.fd) && in_start >= 0 && patch_start >= 0) {
      cli::FdSource in_first(input.fd), patch_first(patch.fd);
      NoBytes nowhere;
      undone = undo_patch(in_first, patch_first, nowhere, regular_size(input.fd));
      if (::lseek(input.fd, in_start, SEEK_SET) != in_start ||
          ::lseek(patch.fd, patch_start, SEEK_SET) != patch_start)
        undone = {UndoOutcome::kReadFailed, "the files could not be read again"};
    }
    cli::FdSource in_source(input.fd), patch_source(patch.fd);
    LazyOutput output(out_file, input.fd, kUndoWhat, console);
    if (undone.outcome == UndoOutcome::kDone)
      undone = undo_patch(in_source, patch_source, output, regular_size(input.fd));
    // An output that refused a write, or could not be created, is a failed copy, not a patch
    // that does not fit.
    const bool written = undone.outcome != UndoOutcome::kWriteFailed &&
                         (output.opened() || undone.outcome != UndoOutcome::kDone || output.open());
    if (cli::interrupted()) {
      code = kInterrupted;
    } else if (!written || (output.opened() && output.error() != 0)) {
      if (output.error() != 0)
        console.err(
            cli::reason_line(kUndoWhat, console.shown(out_name), "written", output.error()));
      code = kCopyFailed;
    } else if (undone.outcome != UndoOutcome::kDone) {
      const bool unreadable = undone.outcome == UndoOutcome::kReadFailed;
      const int error =
          unreadable ? (in_source.failed() ? in_source.error() : patch_source.error()) : 0;
      if (unreadable && error != 0) {
        console.err(cli::reason_line(in_source.failed() ? "Input GIF" : kPatchWhat,
                                     console.shown(in_source.failed() ? in_name : patch_name),
                                     "read", error));
      } else {
        console.err("quessa: " + quoted(console, patch_name) + " does not undo the repair of " +
                    quoted(console, in_name) + ": " + undone.why + "; nothing is written\n");
      }
      code = unreadable                                  ? kUndoUnreadable
             : undone.outcome == UndoOutcome::kMalformed ? kUndoMalformed
                                                         : kUndoMismatch;
    } else if (!output.flush() || !output.close()) {
      code = kCopyFailed;
    }
    if (code != kUndoDone) {
      if (output.opened()) output.discard();
    } else {
      console.err("quessa: undid the edits of " + quoted(console, patch_name) + ": " +
                  quoted(console, out_name) + " is the file they were made from\n");
    }
  }
  cli::close_input(patch);
  cli::close_input(input);
  return code;
}

}  // namespace inspector
