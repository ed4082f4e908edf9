// Files named on a command line: the same-file test, an output opened safely and removed
// carefully, the one-line reason for a file that cannot be opened, pipes.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace cli {

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

std::optional<FileId> file_id(int fd);
std::optional<FileId> file_id(const char* name);  // follows symbolic links

// An output file, open for writing, locked, emptied if it is a regular file.
struct Output {
  int fd = -1;
  FileId id;
  bool regular = false;
};

enum class OpenOutcome {
  kOpen,
  kIsProtected,  // the name denotes the file that must not be written (input or script)
  kLocked,       // another run is writing it
  kRefused,      // it holds what this program would not overwrite (see Overwrite)
  kFailed,       // see the error
};

// Which existing non-empty regular files an output may replace; the others are refused, so that
// swapped names do not destroy a file. Forced (-f) overwrites anything.
enum class Overwrite {
  kAnything,
  kGifsOnly,    // a GIF is written: a file that does not begin with "GIF8" is kept
  kAllButGifs,  // a script is written: a file that begins with "GIF8" is kept
  kEmptyOnly,   // a copy is written: every non-empty file is kept, a GIF too
};

struct OpenedOutput {
  OpenOutcome outcome = OpenOutcome::kFailed;
  int error = 0;           // errno when kFailed
  bool holds_gif = false;  // when kRefused: the kept file is a GIF
  Output output;
};

// Opens `name` for writing (for update too, when `update`), never when it denotes the file
// open as `protected_fd` (-1 for none). A FIFO is opened for writing only, so the run waits
// for its reader, and its pipe is enlarged. A regular file is locked before it is emptied, so
// that a second run writing it is refused with the file untouched.
OpenedOutput open_output(const char* name, bool update, int protected_fd,
                         Overwrite overwrite = Overwrite::kAnything);
// When `name` is an existing file that `overwrite` keeps, whether it begins with "GIF8"; nothing
// when it may be replaced: a check before any work starts.
std::optional<bool> kept_file(const char* name, Overwrite overwrite);

// After a failed run: empties the regular file through its descriptor, so that no partial
// output stays under any name, then removes `name` only when it is itself that file: never a
// symbolic link, which stays with the file it leads to. Returns whether the name was removed. The
// descriptor stays open; with a descriptor of -1 (one whose close failed), the file is emptied
// through the name while it still leads to it.
bool discard_output(const char* name, const Output& output);

// The one line that says why a named file cannot be used:
// `what "name" cannot be verb: reason.\n`
std::string reason_line(std::string_view what, std::string_view name, std::string_view verb,
                        std::string_view reason);
std::string reason_line(std::string_view what, std::string_view name, std::string_view verb,
                        int error);  // the system's text for errno `error`
// The refusal of an existing file that is kept (kept_file() was not empty): `gif` says its kind.
std::string refusal_line(std::string_view what, std::string_view name, bool gif);
// The reason of an output that is not open.
std::string reason_line(std::string_view what, std::string_view name, const OpenedOutput& opened);

// A large stream written into a pipe moves in fewer, larger transfers; failure is harmless.
void enlarge_pipe(int fd);
// A read from fd may wait: it is a pipe, a FIFO, a socket or a terminal.
bool may_wait(int fd);

}  // namespace cli
