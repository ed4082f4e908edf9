// Tasks run on several threads at once, whose output reaches the console in the order the tasks
// were given, byte for byte as if each had run alone after the one before.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "cli/console.h"
#include "gifstream/streams.h"

namespace cli {

class OrderedJobs {
 public:
  // A task writes to `out` what goes to standard output and to `err` what goes to standard
  // error; it flushes its own buffer of `out` before each write to `err`, as Console::err does.
  using Task = std::function<void(gifstream::ByteSink& out, gifstream::ByteSink& err)>;
  // Runs on the caller's thread once the task's output is written: the caller's state changes
  // there, in order.
  using Done = std::function<void()>;
  // Output buffered ahead of the console, at most: a worker that would buffer more waits, but
  // for the task whose output is written next, which streams.
  static constexpr std::size_t kBufferedBytes = std::size_t{8} << 20;

  // jobs: the threads that run tasks; with 1 each task runs at once on the caller's thread,
  // writing to the console itself. going_on() is asked before each task's output is written:
  // false stops the run, and no later task is written.
  OrderedJobs(unsigned jobs, Console& console, std::function<bool()> going_on);
  ~OrderedJobs();
  OrderedJobs(const OrderedJobs&) = delete;
  OrderedJobs& operator=(const OrderedJobs&) = delete;

  // alone: the task runs on the caller's thread after every earlier task is written and before
  // any later one starts (it reads standard input, say).
  void add(Task task, Done done, bool alone = false);
  // Every task added so far is written and its Done run, unless the run stopped.
  void drain();
  bool stopped() const { return stopped_; }
  // The most output that waited in memory at once.
  std::size_t peak_buffered() {
    const std::lock_guard lock(mutex_);
    return peak_;
  }

 private:
  struct Chunk {
    bool err;
    std::string bytes;
  };
  struct Item {
    Task task;
    Done done;
    std::size_t index = 0;
    std::deque<Chunk> chunks;
    std::size_t buffered = 0;
    bool finished = false;
    bool out_of_memory = false;  // the task ran out: the caller's thread is told
  };
  class TapeSink;

  void run_alone(const Task& task);
  void work();
  void work_items();
  void wake_workers();
  bool append(Item& item, bool err, std::span<const std::uint8_t> bytes);
  void write_head();
  void stop();

  Console& console_;
  std::function<bool()> going_on_;
  unsigned jobs_;  // 1 also when the system gave no thread
  // Tasks given and not yet written, at most: enough that a slow task at the head leaves the
  // other threads files to go on with (their output stays within kBufferedBytes).
  const std::size_t window_;
  bool stopped_ = false;
  std::vector<std::thread> workers_;
  // Guarded by mutex_:
  std::mutex mutex_;
  std::condition_variable work_ready_;       // an item to start, or the end
  std::condition_variable output_ready_;     // the head has chunks, or finished
  std::condition_variable room_;             // fewer bytes buffered, or another head
  std::deque<std::unique_ptr<Item>> items_;  // from the head, the next to be written, on
  std::size_t head_index_ = 0;
  std::size_t next_start_ = 0;
  std::size_t buffered_ = 0;
  std::size_t peak_ = 0;
  unsigned running_ = 0;  // workers that have not returned
  bool cancelled_ = false;
};

}  // namespace cli
