/*
 * Starts child programs for tests, collects their output, and provides the files and folders they
 * work on. run_program makes two pipes and forks; exec_child arranges signals, descriptors and
 * limits in the child, while the parent drains both pipes to end of file and only then reaps.
 * Because that call blocks, signal_child and wait_until_child_waits are meant for another thread,
 * which learns the process id through the shared atomic. Failed system calls in the parent are
 * thrown as exceptions, whereas a child that cannot get ready exits with 127.
 */
#include "tests/test_kit.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace test_kit {

namespace fs = std::filesystem;

namespace {

// Reads errno, so it must be called directly after the call that failed.
[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// In the child, between fork and exec: no allocation, since another thread may hold a lock.
[[noreturn]] void exec_child(char* const* argv, const RunOptions& o, const int out_pipe[2],
                             const int err_pipe[2]) {
  // Ignored signals stay ignored across exec, so whatever the test process ignores would otherwise
  // carry over into the program.
  for (const int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) std::signal(s, SIG_DFL);
  ::dup2(o.combined ? out_pipe[1] : err_pipe[1], STDERR_FILENO);
  ::dup2(out_pipe[1], STDOUT_FILENO);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  // With its read end gone, the first write to this pipe raises SIGPIPE, or fails with EPIPE if
  // the program ignores the signal.
  if (o.stdout_closed) {
    int unread[2];
    if (::pipe(unread) != 0) ::_exit(127);
    ::dup2(unread[1], STDOUT_FILENO);
    ::close(unread[0]);
    ::close(unread[1]);
  }
  if (!o.stdout_path.empty()) {
    const int fd = ::open(o.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(127);
  }
  if (!o.stdin_path.empty()) {
    const int fd = ::open(o.stdin_path.c_str(), O_RDONLY);
    if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0) ::_exit(127);
  }
  if (o.file_size_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(o.file_size_limit),
                       static_cast<rlim_t>(o.file_size_limit)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Changing folder comes after the redirections, so relative stdin_path and stdout_path start
  // from the test's folder, but a relative argv[0] from the new one.
  if (!o.cwd.empty() && ::chdir(o.cwd.c_str()) != 0) ::_exit(127);
  ::execv(argv[0], argv);
  ::_exit(127);
}

// Every folder below `folder` writable and searchable by its owner, so that it can be emptied.
void make_removable(const fs::path& folder) {
  std::error_code ec;
  // The folder itself comes first: without these rights it could not be listed.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // is_directory follows links, so links are excluded; otherwise folders outside the tree would
    // have their permissions changed.
    if (it->is_directory(ec) && !it->is_symlink(ec)) make_removable(it->path());
  }
}

// Whether the process has its own handler for SIGINT: it is past its start, whose loader may
// sleep in the same calls a test waits for.
bool catches_interrupts(const std::string& proc) {
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);) {
    // The mask is hexadecimal with signal n at bit n - 1. SIGINT is 2, so a mask of 4002 shifted
    // right by 1 gives 2001, whose lowest bit is set: caught.
    if (line.starts_with("SigCgt:"))
      return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1) & 1) != 0;
  }
  return false;
}

}  // namespace

RunResult run_program(const std::vector<std::string>& args, const RunOptions& o) {
  if (args.empty()) throw std::invalid_argument("run_program: no program named");
  // Built before the fork because the child must not allocate; the pointers borrow from args.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out_pipe[2], err_pipe[2];
  // Close-on-exec drops the original ends at exec, while the copies dup2 makes on 1 and 2 stay
  // open. A child forked meanwhile by another thread also cannot keep a write end and delay end of
  // file.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) fail("pipe");
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) fail("pipe");
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) exec_child(argv.data(), o, out_pipe, err_pipe);
  if (o.pid != nullptr) o.pid->store(pid);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  RunResult r;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_count = 2;
  std::vector<char> buffer(1 << 16);
  while (open_count > 0) {
    // Asked anew each round, since the descriptor is closed at end of file; the last answer stays.
    if (fds[0].fd >= 0) r.out_pipe_size = ::fcntl(fds[0].fd, F_GETPIPE_SZ);
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the other pipe can still be waited for.
        fds[i].fd = -1;
        --open_count;
      } else {
        (i == 0 ? r.out : r.err).append(buffer.data(), static_cast<std::size_t>(n));
      }
    }
  }
  // Reaping waits until both pipes have ended; a child blocked on a full pipe would never exit.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  // A child killed by SIGTERM (15) gives 143.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

bool signal_child(const std::atomic<int>& pid, int signal) {
  for (int i = 0; i < 5000 && pid.load() <= 0; ++i) ::usleep(1000);
  const int child = pid.load();
  return child > 0 && ::kill(child, signal) == 0;
}

bool wait_until_child_waits(const std::atomic<int>& pid, long call, const fs::path& file) {
  for (int i = 0; i < 60000 && pid.load() <= 0; ++i) ::usleep(1000);
  const int child = pid.load();
  if (child <= 0) return false;
  const std::string proc = "/proc/" + std::to_string(child);
  struct stat wanted {};
  if (!file.empty() && ::stat(file.c_str(), &wanted) != 0) return false;
  // The pause sits in the loop header so that continue sleeps too.
  for (int i = 0; i < 60000; ++i, ::usleep(1000)) {
    // "running", or the number of the call it sleeps in and its arguments in hexadecimal.
    long number = -1;
    unsigned long first = 0;
    // A line starting "0 0x3" gives number 0 and first 3; "running" fails to parse as a number and
    // is tried again. With a file named, the call's first argument must be a descriptor.
    if (!(std::ifstream(proc + "/syscall") >> number >> std::hex >> first) || number != call ||
        !catches_interrupts(proc))
      continue;
    if (file.empty()) return true;
    // fs::equivalent refuses a FIFO, so the device and inode numbers are compared here.
    struct stat open_file {};
    if (::stat((proc + "/fd/" + std::to_string(first)).c_str(), &open_file) == 0 &&
        open_file.st_dev == wanted.st_dev && open_file.st_ino == wanted.st_ino)
      return true;
  }
  return false;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so an error that shows only then is still caught by the check.
  out.close();
  if (!out) throw std::runtime_error("cannot write the test file " + path.string());
}

void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so it needs a string of its own.
  std::string name = (fs::temp_directory_path() / "gif-tools-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) fail("mkdtemp " + name);
  path = name;
}

TempDir::~TempDir() {
  make_removable(path);
  std::error_code ec;
  fs::remove_all(path, ec);
}

// old_ is set before the folder changes. The working directory belongs to the whole process, so
// nested objects must end in reverse order.
InFolder::InFolder(const fs::path& folder) : old_(fs::current_path()) { fs::current_path(folder); }

InFolder::~InFolder() {
  std::error_code ec;
  fs::current_path(old_, ec);
}

}  // namespace test_kit
