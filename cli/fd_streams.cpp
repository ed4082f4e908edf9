#include "cli/fd_streams.h"

#include <linux/magic.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "cli/signals.h"

namespace cli {

int write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR && !interrupted()) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

std::size_t FdSource::read_some(std::span<std::uint8_t> bytes) {
  if (error_ != 0 || bytes.empty()) return 0;
  if (before_read_) before_read_();
  for (;;) {
    if (interrupted()) {
      error_ = EINTR;
      return 0;
    }
    const ssize_t n = ::read(fd_, bytes.data(), bytes.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) {
      error_ = errno;
      return 0;
    }
  }
}

bool FdSink::write(std::span<const std::uint8_t> bytes) {
  if (error_ == 0) error_ = write_all(fd_, bytes.data(), bytes.size());
  return error_ == 0;
}

ssize_t copy_range(int in_fd, off_t* in_offset, int out_fd, std::size_t size) {
  return ::copy_file_range(in_fd, in_offset, out_fd, nullptr, size, 0);
}

bool kernel_copy_pays(int in_fd, int out_fd) {
  struct stat in, out;
  struct statfs fs;
  if (::fstat(in_fd, &in) != 0 || ::fstat(out_fd, &out) != 0 || in.st_dev != out.st_dev ||
      ::fstatfs(out_fd, &fs) != 0)
    return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case BTRFS_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case OCFS2_SUPER_MAGIC:
    case NFS_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case CEPH_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

namespace {

constexpr std::uint64_t kPage = 4096;

// Reads the `size` bytes the file open as `in_fd` holds from `offset` on into `buffer`, a piece
// at a time, and writes each to `out_fd`. 0, or the errno of the failure: ENODATA when the
// input no longer holds them all, EINTR after an interrupt between two pieces.
int read_and_write(int in_fd, std::uint64_t offset, std::uint64_t size, int out_fd,
                   std::uint8_t* buffer, std::size_t buffer_size) {
  auto at = static_cast<off_t>(offset);
  while (size > 0) {
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer_size));
    const ssize_t n = ::pread(in_fd, buffer, chunk, at);
    if (n < 0 && errno == EINTR && !interrupted()) continue;
    if (n <= 0) return n < 0 ? errno : ENODATA;
    if (const int error = write_all(out_fd, buffer, static_cast<std::size_t>(n)); error != 0)
      return error;
    at += n;
    size -= static_cast<std::uint64_t>(n);
    if (size > 0 && interrupted()) return EINTR;
  }
  return 0;
}

}  // namespace

// The thread that writes a FileSink's full buffers and copies its runs of the input, one job at
// a time and in order. Signals are blocked in it, so that an interrupt reaches the thread that
// waits on the user's side; it looks for one between two pieces of a run.
class WriteBehind {
 public:
  WriteBehind(int fd, std::size_t buffer_size) : fd_(fd), buffer_(buffer_size) {
    sigset_t all, before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
      throw;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;
  // Ends the thread once the job it is doing is done.
  ~WriteBehind() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  // Waits until the job handed over before is done, then hands over these bytes, which must
  // stay as they are until the next call returns, and after them the `size` bytes that the
  // file open as `in_fd` holds from `offset` on. Returns the errno of the first failure, 0 if
  // none; after one, nothing more is written.
  int start(const std::uint8_t* data, std::size_t data_size, int in_fd, std::uint64_t offset,
            std::uint64_t size) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return !busy_; });
    if (error_ == 0 && (data_size > 0 || size > 0)) {
      job_ = {data, data_size, in_fd, offset, size};
      busy_ = true;
      wake_.notify_one();
    }
    return error_;
  }
  // Waits until every job handed over is done.
  int wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return !busy_; });
    return error_;
  }
  int error() const {
    const std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  struct Job {
    const std::uint8_t* data;
    std::size_t data_size;
    int in_fd;
    std::uint64_t offset, size;
  };

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || busy_; });
      if (!busy_) return;
      const Job job = job_;
      lock.unlock();
      int error = write_all(fd_, job.data, job.data_size);
      if (error == 0 && job.size > 0)
        error =
            read_and_write(job.in_fd, job.offset, job.size, fd_, buffer_.data(), buffer_.size());
      lock.lock();
      if (error_ == 0) error_ = error;
      busy_ = false;
      done_.notify_one();
    }
  }

  int fd_;
  std::vector<std::uint8_t> buffer_;  // for the runs of the input
  mutable std::mutex mutex_;
  std::condition_variable wake_, done_;
  Job job_{};
  bool busy_ = false;  // job_ is being done
  int error_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

FileSink::FileSink(int fd, std::size_t buffer_size, CopyRange copy)
    : fd_(fd), buffer_(buffer_size), size_(buffer_size), filling_(buffer_.data()), copy_(copy) {
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  end_ = at < 0 ? 0 : static_cast<std::uint64_t>(at);
  if (at < 0) copy_ = nullptr;  // a pipe or a device: written
}

std::unique_ptr<FileSink> FileSink::behind(int fd, std::size_t buffer_size) {
  auto sink = std::make_unique<FileSink>(fd, buffer_size, nullptr);
  try {
    sink->behind_ = std::make_unique<WriteBehind>(fd, 2 * buffer_size);
    sink->buffer_.resize(2 * buffer_size);
    sink->filling_ = sink->buffer_.data();
  } catch (const std::system_error&) {
    // No thread: the sink writes itself.
  }
  return sink;
}

FileSink::~FileSink() = default;

int FileSink::error() const {
  if (error_ != 0 || !behind_) return error_;
  return behind_->error();
}

bool FileSink::kernel_copies_at(std::uint64_t offset) const {
  return copy_ != nullptr && (offset - end_) % kPage == 0;
}

bool FileSink::copy_from(int in_fd, std::uint64_t offset, std::uint64_t size) {
  if (error_ != 0) return false;
  if (offset > INT64_MAX - size) {
    error_ = EOVERFLOW;
    return false;
  }
  end_ += size;
  if (behind_) return hand_over(in_fd, offset, size);
  if (!flush()) return false;
  auto in_offset = static_cast<off_t>(offset);
  std::uint64_t left = size;
  while (left > 0 && copy_ != nullptr) {
    if (interrupted()) {
      error_ = EINTR;
      return false;
    }
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, kKernelCopyChunk));
    const ssize_t n = copy_(in_fd, &in_offset, fd_, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      copy_ = nullptr;  // refused: the rest is read and written
    } else {
      left -= static_cast<std::uint64_t>(n);
    }
  }
  // What the kernel did not copy, read into the (flushed) buffer and written from there.
  error_ = read_and_write(in_fd, static_cast<std::uint64_t>(in_offset), left, fd_, filling_, size_);
  return error_ == 0;
}

bool FileSink::hand_over(int in_fd, std::uint64_t offset, std::uint64_t size) {
  if (error_ != 0) return false;
  const std::size_t n = used_;
  used_ = 0;
  if (!behind_) {
    error_ = write_all(fd_, filling_, n);
    return error_ == 0;
  }
  error_ = behind_->start(filling_, n, in_fd, offset, size);
  filling_ = filling_ == buffer_.data() ? buffer_.data() + size_ : buffer_.data();
  return error_ == 0;
}

bool FileSink::wait_written() {
  if (error_ == 0 && behind_) error_ = behind_->wait();
  return error_ == 0;
}

bool FileSink::flush() { return hand_over() && wait_written(); }

bool FileSink::write(std::span<const std::uint8_t> bytes) {
  if (error_ != 0) return false;
  end_ += bytes.size();
  if (bytes.size() <= size_ - used_) {
    std::memcpy(filling_ + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return true;
  }
  if (!hand_over()) return false;
  if (bytes.size() >= size_) {
    if (!wait_written()) return false;
    error_ = write_all(fd_, bytes.data(), bytes.size());
    return error_ == 0;
  }
  std::memcpy(filling_, bytes.data(), bytes.size());
  used_ = bytes.size();
  return true;
}

}  // namespace cli
