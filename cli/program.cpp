/*
 * Holds the shared edges of a program: composing the version and unknown-option lines, sorting
 * "--" words, opening and closing an input, and finding out what kind of file a stream is.
 * LongWords::take relies on long_word to classify a word, and an Input from open_input is handed
 * back to close_input. start_program has to run before open_input, because its handlers let an
 * interrupt end a waiting open.
 */
#include "cli/program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "cli/signals.h"

namespace cli {

namespace {
constexpr std::size_t kRegularFileBuffer = std::size_t{1} << 18;
}  // namespace

std::string_view version() { return GIF_TOOLS_VERSION; }

std::string version_line(std::string_view program, std::string_view banner) {
  std::string line(program);
  line += ' ';
  line += version();
  if (!banner.empty()) line.append(" (banner: ").append(banner).append(")");
  line += '\n';
  return line;
}

LongWord long_word(std::string_view word) {
  // A bare "--" passes this test and matches neither word below, so it counts as unknown.
  if (!word.starts_with("--")) return LongWord::kNone;
  if (word == "--help") return LongWord::kHelp;
  if (word == "--version") return LongWord::kVersion;
  return LongWord::kUnknown;
}

bool LongWords::take(std::string_view word) {
  switch (long_word(word)) {
    case LongWord::kNone:
      return false;
    case LongWord::kHelp:
      help = true;
      break;
    case LongWord::kVersion:
      version = true;
      break;
    case LongWord::kUnknown:
      if (unknown.empty()) unknown = std::string(word);
      break;
  }
  return true;
}

std::string unknown_option_line(std::string_view program, std::string_view word) {
  std::string line(program);
  line += ": unknown option ";
  line += word;
  line += '\n';
  return line;
}

Input open_input(std::string_view name) {
  Input input;
  if (names_standard_input(name)) {
    input.fd = STDIN_FILENO;
    input.is_standard_input = true;
    struct stat st;
    if (::fstat(STDIN_FILENO, &st) != 0) {
      input.error = errno;
      // A closed standard input then looks like a failed open, and callers need to test only fd.
      input.fd = -1;
    }
    return input;
  }
  const std::string path(name);
  input.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (input.fd < 0) {
    input.error = errno;
    // EINTR alone does not tell which signal came; the flag shows that a caught interrupt did.
    input.interrupted = input.error == EINTR && interrupted();
  }
  return input;
}

void close_input(const Input& input) {
  if (input.fd >= 0 && !input.is_standard_input) ::close(input.fd);
}

Terminals console_terminals() {
  return {.out = ::isatty(STDOUT_FILENO) == 1, .err = ::isatty(STDERR_FILENO) == 1};
}

std::size_t output_buffer_size(int fd, std::size_t ordinary) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? kRegularFileBuffer : ordinary;
}

bool standard_output_discarded() {
  struct stat out, null;
  // st_rdev names the device itself, so another node for the null device matches too.
  return ::fstat(STDOUT_FILENO, &out) == 0 && S_ISCHR(out.st_mode) &&
         ::stat("/dev/null", &null) == 0 && out.st_rdev == null.st_rdev;
}

void start_program() {
  ignore_broken_pipes_and_file_limits();
  catch_interrupts();
}

}  // namespace cli
