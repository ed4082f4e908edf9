#include "cli/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cli {

namespace {
FileId id_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }
}  // namespace

std::optional<FileId> file_id(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return id_of(st);
}

std::optional<FileId> file_id(const char* name) {
  struct stat st;
  if (::stat(name, &st) != 0) return std::nullopt;
  return id_of(st);
}

namespace {

// Whether the regular file `st` (found by `name`) begins with "GIF8", read without touching it;
// nothing when it cannot be read, and then it is not judged.
std::optional<bool> begins_with_gif(const char* name, const struct stat& st) {
  // O_NONBLOCK keeps the open from waiting if a FIFO has taken the name since the stat.
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  char head[4] = {};
  std::optional<bool> gif;
  // Only the file that was looked at is judged; another one put under the name leaves the answer
  // empty.
  if (file_id(fd) == std::optional<FileId>(id_of(st))) {
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    // A file shorter than four bytes is read completely and counts as no GIF.
    if (n >= 0) gif = n == 4 && std::memcmp(head, "GIF8", 4) == 0;
  }
  ::close(fd);
  return gif;
}

// Whether the kept file `st` is a GIF; nothing when `overwrite` lets it be replaced.
std::optional<bool> kept_kind(const char* name, const struct stat& st, Overwrite overwrite) {
  if (overwrite == Overwrite::kAnything || !S_ISREG(st.st_mode) || st.st_size == 0) return {};
  const std::optional<bool> gif = begins_with_gif(name, st);
  if (!gif || (overwrite != Overwrite::kEmptyOnly && *gif == (overwrite == Overwrite::kGifsOnly)))
    return {};
  return gif;
}

}  // namespace

std::optional<bool> kept_file(const char* name, Overwrite overwrite) {
  struct stat st;
  if (::stat(name, &st) != 0) return {};
  return kept_kind(name, st, overwrite);
}

OpenedOutput open_output(const char* name, bool update, int protected_fd, Overwrite overwrite) {
  OpenedOutput result;
  const std::optional<FileId> kept =
      protected_fd >= 0 ? file_id(protected_fd) : std::optional<FileId>{};
  struct stat st;
  bool fifo = false;
  if (::stat(name, &st) == 0) {
    if (kept && *kept == id_of(st)) {
      result.outcome = OpenOutcome::kIsProtected;
      return result;
    }
    fifo = S_ISFIFO(st.st_mode);
  }
  const int mode = update && !fifo ? O_RDWR : O_WRONLY;
  const int fd = ::open(name, mode | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    result.error = errno;
    return result;
  }
  // The name may have changed between the look and the open: the descriptor decides.
  if (::fstat(fd, &st) != 0) {
    result.error = errno;
  } else if (kept && *kept == id_of(st)) {
    result.outcome = OpenOutcome::kIsProtected;
  } else if (S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      result.outcome = OpenOutcome::kLocked;
    } else {
      result.error = errno;
    }
  } else if (const std::optional<bool> gif = kept_kind(name, st, overwrite)) {
    result.outcome = OpenOutcome::kRefused;
    result.holds_gif = *gif;
  } else if (S_ISREG(st.st_mode) && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
    result.error = errno;
  } else {
    if (S_ISFIFO(st.st_mode)) enlarge_pipe(fd);
    result.outcome = OpenOutcome::kOpen;
    result.output = {fd, id_of(st), S_ISREG(st.st_mode)};
    return result;
  }
  ::close(fd);
  return result;
}

bool discard_output(const char* name, const Output& output) {
  if (!output.regular) return false;
  if (output.fd >= 0) {
    (void)::ftruncate(output.fd, 0);
  } else {
    // The descriptor is gone (its close failed): the file is emptied through a new one, only
    // while the name still leads to it. O_NONBLOCK: a FIFO put in its place never waits.
    const int fd = ::open(name, O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
      if (file_id(fd) == std::optional<FileId>(output.id)) (void)::ftruncate(fd, 0);
      ::close(fd);
    }
  }
  // lstat: the name itself must be the file; a link to it is left, and so is the file.
  struct stat st;
  // The identity is compared again because the name may lead to another file by now, which must
  // not be removed.
  if (::lstat(name, &st) != 0 || !S_ISREG(st.st_mode) || id_of(st) != output.id) return false;
  return ::unlink(name) == 0;
}

std::string reason_line(std::string_view what, std::string_view name, std::string_view verb,
                        std::string_view reason) {
  std::string line(what);
  line += " \"";
  line += name;
  line += "\" cannot be ";
  line += verb;
  line += ": ";
  line += reason;
  line += ".\n";
  return line;
}

std::string reason_line(std::string_view what, std::string_view name, std::string_view verb,
                        int error) {
  return reason_line(what, name, verb, std::strerror(error));
}

std::string refusal_line(std::string_view what, std::string_view name, bool gif) {
  return reason_line(
      what, name, "overwritten",
      gif ? "it is a GIF file; -f overwrites it" : "it is not a GIF file; -f overwrites it");
}

std::string reason_line(std::string_view what, std::string_view name, const OpenedOutput& opened) {
  switch (opened.outcome) {
    case OpenOutcome::kLocked:
      return reason_line(what, name, "created", "another run is writing it");
    case OpenOutcome::kIsProtected:
      return reason_line(what, name, "created", "it is the input itself");
    case OpenOutcome::kRefused:
      return refusal_line(what, name, opened.holds_gif);
    default:
      return reason_line(what, name, "created", opened.error);
  }
}

void enlarge_pipe(int fd) {
  struct stat st;
  // Asks for a pipe of 1 MiB.
  if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) (void)::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
}

bool may_wait(int fd) {
  struct stat st;
  // A descriptor that cannot be examined is taken as one that may wait.
  if (::fstat(fd, &st) != 0) return true;
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode);
}

}  // namespace cli
