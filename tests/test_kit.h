// What tests share: a program run as a child process with what it prints collected, whole files
// read and written, and temporary folders that are removed however a test ends.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace test_kit {

struct RunOptions {
  bool combined = false;            // standard error into the standard output pipe
  long file_size_limit = -1;        // RLIMIT_FSIZE in bytes; SIGXFSZ left as a shell leaves it
  std::string cwd;                  // working directory of the child
  std::string stdin_path;           // standard input from this file
  std::string stdout_path;          // standard output into this file (created or emptied)
  bool stdout_closed = false;       // standard output a pipe that nobody reads: closed at once
  std::atomic<int>* pid = nullptr;  // told the child's process id once it runs
};

struct RunResult {
  int status = -1;        // exit status, or 128 + signal
  int out_pipe_size = 0;  // the standard output pipe's capacity once the child has ended
  std::string out;        // standard output, with standard error when `combined`
  std::string err;
};

// Runs args[0] with `args` as its words, the signals a shell resets at their defaults, and waits
// for it; both pipes are read as they fill, so a child that prints much never blocks.
RunResult run_program(const std::vector<std::string>& args, const RunOptions& options = {});

// Sends `signal` to the child that `pid` is told of by run_program, once it is told (within a few
// seconds); false, and nothing sent, when it never is. Never kill(0) or kill(-1): those would
// reach the test itself and every process beside it.
bool signal_child(const std::atomic<int>& pid, int signal);

// Waits until that child catches SIGINT and sleeps in the system call `call` (SYS_read,
// SYS_openat...), on a descriptor of the file `file` when one is named: a signal sent then
// interrupts that very wait, where one sent after a fixed pause may come before the program has
// reached it, or even before it catches signals. Within a minute, since a sanitized build on a
// loaded machine starts slowly; false when it never does.
bool wait_until_child_waits(const std::atomic<int>& pid, long call,
                            const std::filesystem::path& file = {});

// The file's bytes; "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Creates or empties the file and writes the bytes; throws when that fails, so a test never goes
// on with a fixture it does not have.
void write_file(const std::filesystem::path& path, std::string_view bytes);
void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// A fresh folder under TMPDIR (or /tmp), removed with all it holds when the object goes, read-only
// folders inside it included: a failed assertion that leaves the test early leaves nothing behind.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::filesystem::path operator/(std::string_view name) const { return path / name; }
  std::filesystem::path path;
};

// Makes `folder` the working directory for the object's life, then goes back.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& folder);
  ~InFolder();
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path old_;
};

}  // namespace test_kit
