// The fast path for a regular input copied into a regular file: the input read in place from a
// read-only mapping, and the copy's unchanged stretches handed to the kernel to copy file to
// file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <thread>
#include <utility>

#include "cli/fd_streams.h"
#include "gifstream/streams.h"

namespace inspector {

// A regular file mapped read-only, with a guard against the file being cut short while mapped:
// a page found beyond the file's end reads as zeros and marks the run cut short, where it would
// otherwise end the program (SIGBUS). One mapping at a time.
class MappedInput {
 public:
  // Maps the regular file open on `fd` when it has bytes; bytes() stays empty when it cannot
  // (not a regular file, empty, mmap refused, another mapping live): read it with read(2).
  // Once mapped, the descriptor's offset is at the mapping's end, where read(2) goes on.
  explicit MappedInput(int fd);
  ~MappedInput();
  MappedInput(const MappedInput&) = delete;
  MappedInput& operator=(const MappedInput&) = delete;

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  // A page of the mapping was read after the file had lost it: what the walk saw there is
  // zeros, not the file.
  static bool cut_short();

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t length_ = 0;  // the mapping's length, whole pages
};

// Hands `bytes` (within a mapping) back to the system; the pages read the file again when used.
void release_pages(std::span<const std::uint8_t> bytes);

// A buffered copy into `out_fd`. Given a mapped input, writes that view it in a row make one
// range that the kernel copies from `in_fd` (copy_file_range) when the copy is a regular file,
// never through user memory; any other byte first sends the pending range. Where the kernel
// cannot copy between the two, the range is written with write(2) instead, from then on.
// The first failure sticks.
//
// Once a range is long enough to be sent while the walk goes on, a second thread copies the
// ranges, in order, while the walk reads on: the walk waits only when a few ranges are queued,
// before writing bytes of its own, and in flush() and settle(). The thread takes no signals.
class CopySink final : public gifstream::ByteSink {
 public:
  CopySink(int out_fd, bool out_regular, int in_fd, std::span<const std::uint8_t> mapped);
  ~CopySink() override;
  CopySink(const CopySink&) = delete;
  CopySink& operator=(const CopySink&) = delete;

  bool write(std::span<const std::uint8_t> bytes) override;
  bool flush();
  // Waits until the ranges sent so far are copied, so that ok() tells of every one of them.
  void settle();
  bool ok() const { return error_.load() == 0 && out_.ok(); }
  // The input ended inside a range the kernel copied: it was cut short while the run read it.
  bool input_cut_short() const { return input_cut_short_.load(); }
  bool closed_by_reader() const override { return out_.closed_by_reader(); }

 private:
  // Hands the pending range on: queued for the copying thread, or copied at once.
  bool send_range(bool walk_goes_on);
  bool copy_range(std::size_t start, std::size_t length);
  bool start_worker();
  void work();

  cli::FileSink out_;
  int out_fd_, in_fd_;
  std::span<const std::uint8_t> mapped_;
  bool kernel_copies_;                  // used by one thread at a time: the worker once it runs
  std::size_t start_ = 0, length_ = 0;  // the pending range, as offsets into the mapping
  bool buffered_ = false;               // out_ may hold bytes of the walk's own
  std::atomic<int> error_{0};
  std::atomic<bool> input_cut_short_{false};

  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<std::size_t, std::size_t>> queued_;  // ranges the worker has not taken
  bool busy_ = false;                                       // the worker is copying one
  bool stopping_ = false;
};

}  // namespace inspector
