// What every program of the suite does the same way around its own work: the words that mean
// the same to all of them, the version, opening a named input, the kind of each console stream.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cli {

// The suite's version, one for every program.
std::string_view version();
// "name version\n", for --version; for a program with a banner, its name and version as the
// banner gives them follow: "name version (banner: Name 0.00)\n".
std::string version_line(std::string_view program, std::string_view banner = {});

enum class LongWord {
  kNone,     // not a word that begins with "--"
  kHelp,     // --help: the usage on standard output, exit 0
  kVersion,  // --version: the version line on standard output, exit 0
  kUnknown,  // any other: a usage error that names it
};
LongWord long_word(std::string_view word);

// The "--" words of a command line, gathered as a parser meets them.
struct LongWords {
  bool help = false;
  bool version = false;
  std::string unknown;  // the first unknown one

  // Takes a word that begins with "--"; false, and nothing taken, for any other.
  bool take(std::string_view word);
};
// "program: unknown option --word\n"
std::string unknown_option_line(std::string_view program, std::string_view word);

// "-" names standard input in every program.
inline bool names_standard_input(std::string_view name) { return name == "-"; }

struct Input {
  int fd = -1;
  int error = 0;             // errno when fd < 0
  bool interrupted = false;  // an interrupt ended the wait for a FIFO's writer
  bool is_standard_input = false;
};
// Opens `name` for reading, or takes standard input for "-".
Input open_input(std::string_view name);
void close_input(const Input& input);

// Which console streams are terminals: text from a file or a command line is escaped on them.
struct Terminals {
  bool out = false;
  bool err = false;
};
Terminals console_terminals();

// A text or copy buffer for the output open as `fd`: large into a regular file, where it saves
// writes, and the ordinary size into a pipe or device, where it would only delay the reader.
std::size_t output_buffer_size(int fd, std::size_t ordinary);
// Standard output is /dev/null: nobody reads what goes there.
bool standard_output_discarded();

// The signal policy (see signals.h), set once at the start of a program.
void start_program();

}  // namespace cli
