#include "cli/ordered_jobs.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <new>
#include <system_error>

#include "cli/signals.h"

namespace cli {

// Standard output or standard error of one item, kept until the console takes it.
class OrderedJobs::TapeSink final : public gifstream::ByteSink {
 public:
  TapeSink(OrderedJobs& jobs, Item& item, bool err) : jobs_(jobs), item_(item), err_(err) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    return jobs_.append(item_, err_, bytes);
  }

 private:
  OrderedJobs& jobs_;
  Item& item_;
  bool err_;
};

namespace {

// Standard error through the console, which flushes standard output first.
class ConsoleErr final : public gifstream::ByteSink {
 public:
  explicit ConsoleErr(Console& console) : console_(console) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    console_.err({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    return true;
  }

 private:
  Console& console_;
};

// How often a waiting caller looks for an interrupt.
constexpr std::chrono::milliseconds kPoll{20};

}  // namespace

// An interrupt that reached another thread leaves a worker in a read that waits (a FIFO, a
// terminal): a signal of its own ends that read. Called with mutex_ held.
void OrderedJobs::wake_workers() {
  if (!interrupted()) return;
  for (std::thread& worker : workers_) ::pthread_kill(worker.native_handle(), SIGINT);
}

OrderedJobs::OrderedJobs(unsigned jobs, Console& console, std::function<bool()> going_on)
    : console_(console),
      going_on_(std::move(going_on)),
      jobs_(jobs == 0 ? 1 : jobs),
      window_(std::size_t{jobs_} * 32) {
  if (jobs_ == 1) return;
  workers_.reserve(jobs_);
  running_ = jobs_;
  for (unsigned i = 0; i < jobs_; ++i) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // The system gives no more threads: the run goes on with those it gave, or alone.
      const std::lock_guard lock(mutex_);
      running_ = static_cast<decltype(running_)>(workers_.size());
      break;
    }
  }
  if (workers_.empty()) jobs_ = 1;
}

OrderedJobs::~OrderedJobs() { stop(); }

void OrderedJobs::run_alone(const Task& task) {
  ConsoleErr err(console_);
  task(console_.out_sink(), err);
}

void OrderedJobs::add(Task task, Done done, bool alone) {
  if (stopped_) return;
  if (jobs_ == 1 || alone) {
    drain();
    if (stopped_) return;
    run_alone(task);
    done();
    return;
  }
  auto item = std::make_unique<Item>();
  item->task = std::move(task);
  item->done = std::move(done);
  {
    const std::lock_guard lock(mutex_);
    item->index = head_index_ + items_.size();
    items_.push_back(std::move(item));
  }
  work_ready_.notify_one();
  while (!stopped_ && items_.size() > window_) write_head();
}

void OrderedJobs::drain() {
  while (!stopped_ && !items_.empty()) write_head();
}

void OrderedJobs::work() {
  work_items();
  {
    const std::lock_guard lock(mutex_);
    --running_;
  }
  output_ready_.notify_all();
}

void OrderedJobs::work_items() {
  for (;;) {
    Item* item = nullptr;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock,
                       [&] { return cancelled_ || next_start_ < head_index_ + items_.size(); });
      if (cancelled_) return;
      item = items_[next_start_ - head_index_].get();
      ++next_start_;
    }
    TapeSink out(*this, *item, false), err(*this, *item, true);
    bool out_of_memory = false;
    try {
      item->task(out, err);
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
    {
      const std::lock_guard lock(mutex_);
      item->finished = true;
      item->out_of_memory = out_of_memory;
    }
    output_ready_.notify_all();
  }
}

bool OrderedJobs::append(Item& item, bool err, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return true;
  std::unique_lock lock(mutex_);
  // The head's output streams: it waits only for the console to take what it has.
  room_.wait(lock, [&] {
    return cancelled_ || buffered_ < kBufferedBytes ||
           (item.index == head_index_ && item.buffered == 0);
  });
  if (cancelled_) return false;
  const auto* text = reinterpret_cast<const char*>(bytes.data());
  // Each write stays one: the console then meets the same writes, and flushes at the same
  // bytes, as with one task at a time.
  item.chunks.push_back({err, std::string(text, bytes.size())});
  item.buffered += bytes.size();
  buffered_ += bytes.size();
  peak_ = std::max(peak_, buffered_);
  lock.unlock();
  output_ready_.notify_all();
  return true;
}

void OrderedJobs::write_head() {
  if (!going_on_()) {
    stop();
    return;
  }
  Item& head = *items_.front();
  for (;;) {
    std::deque<Chunk> chunks;
    bool finished = false;
    {
      std::unique_lock lock(mutex_);
      while (head.chunks.empty() && !head.finished) {
        output_ready_.wait_for(lock, kPoll);
        wake_workers();
      }
      chunks.swap(head.chunks);
      buffered_ -= head.buffered;
      head.buffered = 0;
      finished = head.finished;
    }
    room_.notify_all();
    for (const Chunk& chunk : chunks) {
      if (chunk.err) {
        console_.err(chunk.bytes);
      } else {
        console_.out(chunk.bytes);
      }
    }
    if (finished) break;
  }
  if (head.out_of_memory) throw std::bad_alloc();
  head.done();
  {
    const std::lock_guard lock(mutex_);
    items_.pop_front();
    ++head_index_;
  }
  room_.notify_all();
}

void OrderedJobs::stop() {
  stopped_ = true;
  {
    const std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  work_ready_.notify_all();
  room_.notify_all();
  {
    std::unique_lock lock(mutex_);
    while (running_ > 0) {
      output_ready_.wait_for(lock, kPoll);
      wake_workers();
    }
  }
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

}  // namespace cli
