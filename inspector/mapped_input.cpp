#include "inspector/mapped_input.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <system_error>

#include "cli/signals.h"

namespace inspector {
namespace {

// The live mapping, for the SIGBUS handler.
std::atomic<std::uintptr_t> g_begin{0}, g_end{0};
std::uintptr_t g_page = 4096;
volatile std::sig_atomic_t g_cut_short = 0;
struct sigaction g_previous_bus;

void on_bus(int, siginfo_t* info, void*) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const std::uintptr_t begin = g_begin.load(), end = g_end.load();
  if (begin != 0 && at >= begin && at < end) {
    // The file lost this page and the ones after it: zeros stand in for them from here on.
    const std::uintptr_t page = at / g_page * g_page;
    void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) {
      g_cut_short = 1;
      return;
    }
  }
  // Not ours: the fault repeats under the disposition that was there before.
  ::sigaction(SIGBUS, &g_previous_bus, nullptr);
}

// Kernel copies go in steps, so that an interrupt is seen between them; write(2) ones too, so
// that the pages read for them can be handed back.
constexpr std::size_t kKernelStep = std::size_t{1} << 26;
// A pending range is sent once it is this long.
constexpr std::size_t kRangeLimit = std::size_t{1} << 20;
constexpr std::size_t kWriteStep = std::size_t{1} << 20;
// Ranges queued for the copying thread before the walk waits for it.
constexpr std::size_t kQueued = 8;

}  // namespace

MappedInput::MappedInput(int fd) {
  struct stat st;
  if (g_begin.load() != 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
    return;
  const auto size = static_cast<std::size_t>(st.st_size);
  g_page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t length = (size + g_page - 1) / g_page * g_page;
  void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return;
  if (::lseek(fd, st.st_size, SEEK_SET) != st.st_size) {
    ::munmap(p, length);
    return;
  }
  (void)::madvise(p, length, MADV_SEQUENTIAL);
  struct sigaction bus {};
  bus.sa_sigaction = on_bus;
  bus.sa_flags = SA_SIGINFO;
  sigemptyset(&bus.sa_mask);
  g_cut_short = 0;
  g_begin = reinterpret_cast<std::uintptr_t>(p);
  g_end = g_begin.load() + length;
  if (::sigaction(SIGBUS, &bus, &g_previous_bus) != 0) {
    g_begin = g_end = 0;
    ::munmap(p, length);
    (void)::lseek(fd, 0, SEEK_SET);
    return;
  }
  data_ = static_cast<const std::uint8_t*>(p);
  size_ = size;
  length_ = length;
}

MappedInput::~MappedInput() {
  if (data_ == nullptr) return;
  ::sigaction(SIGBUS, &g_previous_bus, nullptr);
  g_begin = g_end = 0;
  ::munmap(const_cast<std::uint8_t*>(data_), length_);
}

bool MappedInput::cut_short() { return g_cut_short != 0; }

void release_pages(std::span<const std::uint8_t> bytes) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto from = reinterpret_cast<std::uintptr_t>(bytes.data()) / page * page;
  const auto to = (reinterpret_cast<std::uintptr_t>(bytes.data()) + bytes.size()) / page * page;
  if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

CopySink::CopySink(int out_fd, bool out_regular, int in_fd, std::span<const std::uint8_t> mapped)
    : out_(out_fd),
      out_fd_(out_fd),
      in_fd_(in_fd),
      mapped_(mapped),
      kernel_copies_(out_regular && !mapped.empty()) {}

CopySink::~CopySink() {
  if (!worker_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

bool CopySink::write(std::span<const std::uint8_t> bytes) {
  if (!ok()) return false;
  const auto at = reinterpret_cast<std::uintptr_t>(bytes.data());
  const auto base = reinterpret_cast<std::uintptr_t>(mapped_.data());
  if (!bytes.empty() && bytes.size() <= mapped_.size() && at >= base &&
      at - base <= mapped_.size() - bytes.size()) {
    const std::size_t offset = at - base;
    if (length_ > 0 && offset == start_ + length_) {
      length_ += bytes.size();
      // Sent as it grows, so that a failing copy is seen while the walk goes on.
      return length_ < kRangeLimit || send_range(true);
    }
    if (!send_range(true)) return false;
    start_ = offset;
    length_ = bytes.size();
    return true;
  }
  // Bytes of the walk's own follow what the worker copies.
  if (!send_range(true)) return false;
  settle();
  buffered_ = true;
  return ok() && out_.write(bytes);
}

bool CopySink::flush() {
  const bool sent = send_range(false);
  settle();
  if (!sent || !ok() || !out_.flush()) return false;
  buffered_ = false;
  return true;
}

void CopySink::settle() {
  if (!worker_.joinable()) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queued_.empty() && !busy_; });
}

bool CopySink::send_range(bool walk_goes_on) {
  if (length_ == 0) return ok();
  if (!ok()) return false;
  if (buffered_) {  // the buffered bytes come first; the worker is idle since they were written
    if (!out_.flush()) return false;
    buffered_ = false;
  }
  const std::size_t start = start_, length = length_;
  length_ = 0;
  if (walk_goes_on && !worker_.joinable() && kernel_copies_) (void)start_worker();
  if (!worker_.joinable()) return copy_range(start, length);
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queued_.size() < kQueued || error_.load() != 0; });
    if (error_.load() != 0) return false;
    queued_.emplace_back(start, length);
  }
  changed_.notify_all();
  return true;
}

bool CopySink::start_worker() {
  // The thread is made with every signal blocked, so that an interrupt reaches the walk's
  // thread, whose waiting read or write it ends.
  sigset_t all, previous;
  sigfillset(&all);
  if (::pthread_sigmask(SIG_SETMASK, &all, &previous) != 0) return false;
  try {
    worker_ = std::thread(&CopySink::work, this);
  } catch (const std::system_error&) {
    // No thread to be had: the ranges are copied by the walk's thread.
  }
  (void)::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return worker_.joinable();
}

void CopySink::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
    if (queued_.empty()) return;
    const auto [start, length] = queued_.front();
    queued_.pop_front();
    busy_ = true;
    lock.unlock();
    if (error_.load() == 0) (void)copy_range(start, length);  // after a failure, none is copied
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

bool CopySink::copy_range(std::size_t start, std::size_t length) {
  while (length > 0 && kernel_copies_) {
    if (cli::interrupted()) {
      error_ = EINTR;
      return false;
    }
    auto from = static_cast<off_t>(start);
    const ssize_t n =
        ::copy_file_range(in_fd_, &from, out_fd_, nullptr, std::min(length, kKernelStep), 0);
    if (n > 0) {
      start += static_cast<std::size_t>(n);
      length -= static_cast<std::size_t>(n);
    } else if (n == 0) {
      input_cut_short_ = true;  // the file ends before the bytes the walk read from it
      error_ = EIO;
      return false;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
               errno == EPERM || errno == EBADF) {
      kernel_copies_ = false;  // not between these two files: write(2) from now on
    } else {
      error_ = errno;
      return false;
    }
  }
  while (length > 0) {
    const std::span<const std::uint8_t> step = mapped_.subspan(start, std::min(length, kWriteStep));
    const int error = cli::write_all(out_fd_, step.data(), step.size());
    if (error != 0) {
      error_ = error;
      return false;
    }
    release_pages(step);
    start += step.size();
    length -= step.size();
  }
  return true;
}

}  // namespace inspector
