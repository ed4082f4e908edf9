// Runs a program as a child process and collects what it prints, for command-line tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

struct RunOptions {
  bool combined = false;            // standard error into the standard output pipe
  long file_size_limit = -1;        // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
  std::string cwd;                  // working directory of the child
  std::string stdin_path;           // standard input from this file
  std::string stdout_path;          // standard output into this file (created or emptied)
  bool stdout_closed = false;       // standard output a pipe that nobody reads: closed at once
  std::atomic<int>* pid = nullptr;  // told the child's process id once it runs
};

struct RunResult {
  int status = -1;        // exit status, or 128 + signal
  int out_pipe_size = 0;  // the standard output pipe's capacity once the child has ended
  std::string out;
  std::string err;
};

inline RunResult run_program(const std::vector<std::string>& args, const RunOptions& o = {}) {
  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);  // as a shell
    ::dup2(o.combined ? out_pipe[1] : err_pipe[1], 2);
    ::dup2(out_pipe[1], 1);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    if (o.stdout_closed) {
      int unread[2];
      if (::pipe(unread) != 0) ::_exit(127);
      ::dup2(unread[1], 1);
      ::close(unread[0]);
      ::close(unread[1]);
    }
    if (!o.stdout_path.empty()) {
      const int fd = ::open(o.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      ::dup2(fd, 1);
    }
    if (!o.stdin_path.empty()) {
      const int fd = ::open(o.stdin_path.c_str(), O_RDONLY);
      ::dup2(fd, 0);
    }
    if (o.file_size_limit >= 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit lim{static_cast<rlim_t>(o.file_size_limit),
                       static_cast<rlim_t>(o.file_size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    if (!o.cwd.empty() && ::chdir(o.cwd.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (o.pid != nullptr) o.pid->store(pid);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  RunResult r;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_count = 2;
  while (open_count > 0) {
    if (fds[0].fd >= 0) r.out_pipe_size = ::fcntl(fds[0].fd, F_GETPIPE_SZ);
    ::poll(fds, 2, -1);
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh directory, removed with everything in it at the end of the test.
struct TempDir {
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "gif-tools-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path operator/(const std::string& name) const { return path / name; }
  std::filesystem::path path;
};

}  // namespace testing_support
