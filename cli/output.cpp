#include "cli/output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cli/program.h"

namespace cli {

namespace {

// Standard output's identity when it is a regular file; nothing for a pipe, a terminal or a
// device, which the run can share with its input without harm.
std::optional<FileId> regular_standard_output() {
  struct stat st;
  if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return FileId{st.st_dev, st.st_ino};
}

// The identity of the input named `name`, standard input for "-".
std::optional<FileId> input_id(std::string_view name) {
  if (names_standard_input(name)) return file_id(STDIN_FILENO);
  return file_id(std::string(name).c_str());
}

}  // namespace

bool standard_output_is_input(int input_fd) {
  // With standard output closed, the input itself may be descriptor 1: its writes just fail.
  if (input_fd < 0 || input_fd == STDOUT_FILENO) return false;
  const std::optional<FileId> out = regular_standard_output();
  return out && out == file_id(input_fd);
}

bool standard_output_is_input(std::string_view input_name) {
  const std::optional<FileId> out = regular_standard_output();
  return out && out == input_id(input_name);
}

std::string standard_output_refusal(std::string_view what, std::string_view name) {
  // "-" as an input is standard input: the two streams are one file.
  if (name == "-")
    return "Standard output is the same file as standard input: it is left untouched.\n";
  std::string line = "Standard output is the ";
  line.append(what).append(" \"").append(name).append("\" itself: it is left untouched.\n");
  return line;
}

OutputFile::~OutputFile() {
  if (is_open() && !is_standard_output()) ::close(fd());
}

OpenOutcome OutputFile::refusal(std::string_view input_name) {
  opened_ = {};
  const std::optional<FileId> in = input_id(input_name);
  const std::optional<FileId> out =
      is_standard_output() ? regular_standard_output() : file_id(name_.c_str());
  if (in && in == out) {
    opened_.outcome = OpenOutcome::kIsProtected;
  } else if (const std::optional<bool> gif =
                 is_standard_output() ? std::nullopt : kept_file(name_.c_str(), overwrite_)) {
    opened_.outcome = OpenOutcome::kRefused;
    opened_.holds_gif = *gif;
  } else {
    opened_.outcome = OpenOutcome::kOpen;
  }
  return opened_.outcome;
}

OpenOutcome OutputFile::open(int protected_fd) {
  if (!is_standard_output()) {
    opened_ = open_output(name_.c_str(), update_, protected_fd, overwrite_);
    return opened_.outcome;
  }
  opened_ = {};
  struct stat st;
  if (::fstat(STDOUT_FILENO, &st) != 0) {
    opened_.error = errno;
  } else if (S_ISREG(st.st_mode) && protected_fd >= 0 &&
             file_id(protected_fd) == FileId{st.st_dev, st.st_ino}) {
    // A terminal or a socket may be standard input and output at once: only a file is kept.
    opened_.outcome = OpenOutcome::kIsProtected;
  } else {
    opened_.outcome = OpenOutcome::kOpen;
    opened_.output = {STDOUT_FILENO, {st.st_dev, st.st_ino}, S_ISREG(st.st_mode)};
    enlarge_pipe(STDOUT_FILENO);
  }
  return opened_.outcome;
}

bool OutputFile::is_console_out() const {
  return is_standard_output() ||
         (is_open() && file_id(STDOUT_FILENO) == std::optional<FileId>(opened_.output.id));
}

int OutputFile::close() {
  if (!is_open() || is_standard_output()) return 0;
  const int error = ::close(fd()) == 0 || errno == EINTR ? 0 : errno;
  opened_.output.fd = -1;  // from here on the file can be emptied only through its name
  return error;
}

bool OutputFile::discard() {
  if (opened_.outcome != OpenOutcome::kOpen || is_standard_output()) return false;
  const bool removed = discard_output(name_.c_str(), opened_.output);
  if (fd() >= 0) ::close(fd());
  opened_.output.fd = -1;
  return removed;
}

}  // namespace cli
