// The one output of a run, from its name to its end: refused before any work when writing it
// would destroy a file, opened safely (standard output for "-"), then closed after a good run,
// or emptied and removed after a failed one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/files.h"

namespace cli {

// "-" names standard output as an output, as it names standard input as an input.
inline bool names_standard_output(std::string_view name) { return name == "-"; }

// True when standard output is a regular file that the input open as `input_fd` (or the input
// named `input_name`, for a name not yet opened; "-" is standard input) also is: whatever the
// run wrote there would change what it reads.
bool standard_output_is_input(int input_fd);
bool standard_output_is_input(std::string_view input_name);
// The line that refuses such a run: `Standard output is the what "name" itself: ...`.
std::string standard_output_refusal(std::string_view what, std::string_view name);

class OutputFile {
 public:
  // overwrite: which existing files it may replace; update: opened for reading too.
  OutputFile(std::string name, Overwrite overwrite, bool update = false)
      : name_(std::move(name)), overwrite_(overwrite), update_(update) {}
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& name() const { return name_; }
  bool is_standard_output() const { return names_standard_output(name_); }

  // The refusal of a run before its input is opened: kIsProtected when the output is the input
  // named `input_name`, kRefused when it is an existing file that the overwrite rule keeps
  // (kept_gif() says which kind), else kOpen.
  OpenOutcome refusal(std::string_view input_name);
  // Opens the output, never as the file open as `protected_fd` (-1 for none). Standard output
  // is taken as it is: never locked, emptied, closed or removed.
  OpenOutcome open(int protected_fd);
  const OpenedOutput& opened() const { return opened_; }
  bool is_open() const { return opened_.outcome == OpenOutcome::kOpen && fd() >= 0; }
  bool kept_gif() const { return opened_.holds_gif; }

  int fd() const { return opened_.output.fd; }
  bool regular() const { return opened_.output.regular; }
  // The output is the console's standard output (by "-" or any other name): the console must
  // write nothing more there.
  bool is_console_out() const;

  // After a good run: closes the file. 0, or the system's reason when the close failed.
  int close();
  // After a failed run (before or after close): empties the file and removes its name (see
  // discard_output). False when the name stays: standard output, a device, a FIFO, a link.
  bool discard();

 private:
  std::string name_;
  Overwrite overwrite_;
  bool update_;
  OpenedOutput opened_;
};

}  // namespace cli
