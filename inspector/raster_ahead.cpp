/*
 * Moves bytes between threads and runs a pool of slots in which images are decoded early. image()
 * puts an image in a free slot, a thread in work() reads its sub-blocks through a FileFollower and
 * feeds them to the slot's decoder, and claim(), decoded() and release(), called in that order,
 * hand the result over and free the slot again. Images that go unclaimed leave through
 * drop_before(). One mutex guards the slots' states and flags, and one condition variable wakes
 * writer, threads and checker alike, so each waits on its own predicate.
 */
#include "inspector/raster_ahead.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "gifstream/reader.h"

namespace inspector {

namespace {

// Images told ahead of the threads: the writer runs that many ahead before it waits.
constexpr std::size_t kSlotsPerThread = 8;

}  // namespace

bool ByteRing::write(std::span<const std::uint8_t> bytes) {
  // With a piece of 4 holding 1 byte, 10 bytes go in as 3, 4 and 3: two pushes, and 3 bytes stay
  // until the next write or close().
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), piece_.size() - used_);
    std::copy_n(bytes.begin(), n, piece_.begin() + static_cast<std::ptrdiff_t>(used_));
    used_ += n;
    bytes = bytes.subspan(n);
    if (used_ == piece_.size()) push();
  }
  return true;
}

void ByteRing::close() {
  // Comes before the lock, as push() takes the same mutex, and before closed_, so that a reader
  // finding the ring empty and closed has had every byte.
  push();
  const std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

std::size_t ByteRing::read_some(std::span<std::uint8_t> bytes) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return held_ > 0 || closed_; });
  // Stops at the ring's end, so wrapped bytes take two calls: in a ring of 8 with start_ 6 and
  // held_ 5, 2 bytes and then 3. With room in `bytes`, 0 means the end.
  const std::size_t n = std::min({bytes.size(), held_, ring_.size() - start_});
  std::copy_n(ring_.begin() + static_cast<std::ptrdiff_t>(start_), n, bytes.begin());
  start_ = (start_ + n) % ring_.size();
  held_ -= n;
  changed_.notify_all();
  return n;
}

void ByteRing::reader_done() {
  const std::lock_guard lock(mutex_);
  reader_done_ = true;
  changed_.notify_all();
}

void ByteRing::push() {
  std::span<const std::uint8_t> rest(piece_.data(), used_);
  // Emptied before the early return below: a piece left full would keep write() looping with no
  // room to copy into.
  used_ = 0;
  std::unique_lock lock(mutex_);
  while (!rest.empty()) {
    changed_.wait(lock, [&] { return held_ < ring_.size() || reader_done_; });
    if (reader_done_) return;
    // The first free byte, wrapped: in a ring of 8 with start_ 6 and held_ 1 it is 7, so 4 bytes
    // go in as 1 at 7 and 3 at 0.
    const std::size_t end = (start_ + held_) % ring_.size();
    const std::size_t n = std::min({rest.size(), ring_.size() - held_, ring_.size() - end});
    std::copy_n(rest.begin(), n, ring_.begin() + static_cast<std::ptrdiff_t>(end));
    held_ += n;
    rest = rest.subspan(n);
    changed_.notify_all();
  }
}

void WrittenFile::written(int fd, std::uint64_t size) {
  const std::lock_guard lock(mutex_);
  fd_ = fd;
  size_ = size;
  changed_.notify_all();
}

void WrittenFile::close() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

std::uint64_t WrittenFile::wait_past(std::uint64_t offset) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return size_ > offset || closed_; });
  return size_;
}

std::size_t FileFollower::read_some(std::span<std::uint8_t> bytes) {
  // An error sticks: later calls read nothing more.
  if (error_ != 0 || bytes.empty()) return 0;
  // The size last seen is used up before the shared lock is taken again.
  if (held_ <= at_) {
    if (before_wait_) before_wait_(at_);
    held_ = file_.wait_past(at_);
  }
  // Still nothing past at_, so the file was closed: a plain end, with error_ left at 0.
  if (held_ <= at_) return 0;
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), held_ - at_));
  for (;;) {
    // pread() leaves the descriptor's own position alone, so several followers can share it. A
    // short read is passed on as it is.
    const ssize_t got = ::pread(file_.fd(), bytes.data(), n, static_cast<off_t>(at_));
    if (got > 0) {
      at_ += static_cast<std::uint64_t>(got);
      return static_cast<std::size_t>(got);
    }
    if (got < 0 && errno == EINTR) continue;
    error_ = got < 0 ? errno : EIO;  // the file holds fewer bytes than were written
    return 0;
  }
}

// Goes from kFree to kTold in image(), to kDecoded in work(), and back to kFree. A claimed slot is
// kept from drop_before(); a dropped one is freed by its thread once that has finished with it.
struct RasterAhead::Slot {
  enum class State : std::uint8_t { kFree, kTold, kDecoded };
  gifstream::LzwDecoder decoder{gifstream::kLzwMinCodeSizeHigh, 0};
  State state = State::kFree;
  bool started = false;  // by its thread
  bool claimed = false, dropped = false;
  bool terminated = false;
  std::uint64_t offset = 0, pixels = 0;
  unsigned code_size = 0;
};

RasterAhead::RasterAhead(WrittenFile& file, unsigned workers, std::function<void()> flush)
    : file_(file), flush_(std::move(flush)) {
  for (std::size_t i = 0; i < workers * kSlotsPerThread; ++i)
    slots_.push_back(std::make_unique<Slot>());
  for (unsigned i = 0; i < workers; ++i) {
    // An exception leaving the constructor would destroy running threads unjoined, which ends the
    // program.
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // the images go to the threads the system gave, or to the checker
    }
  }
  const std::lock_guard lock(mutex_);  // the threads look at the slots
  // With 4 workers asked for and 3 started, 32 slots become 24; with none started, slots_ is empty
  // and image() returns at once.
  slots_.resize(threads_.size() * kSlotsPerThread);
}

// A thread looks at stopping_ only between images, so the join also waits for the images under
// way; the file must have grown past them or been closed by then.
RasterAhead::~RasterAhead() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  for (std::thread& t : threads_) t.join();
}

void RasterAhead::image(std::uint64_t offset, unsigned code_size, std::uint64_t pixels) {
  if (!gifstream::lzw_decodable_code_size(code_size) || slots_.empty()) return;
  std::unique_lock lock(mutex_);
  const auto free_slot = [&]() -> Slot* {
    for (auto& slot : slots_)
      if (slot->state == Slot::State::kFree) return slot.get();
    return nullptr;
  };
  if (!free_slot() && !checker_done_) {
    // What the checker needs to free a thread is in the file before the wait.
    lock.unlock();
    // Runs without the mutex, which the threads and the checker need to free a slot meanwhile.
    flush_();
    lock.lock();
    changed_.wait(lock, [&] { return free_slot() || checker_done_; });
  }
  Slot* slot = free_slot();
  // Reached only when checker_done() ended the wait with every slot taken.
  if (!slot) return;
  slot->offset = offset;
  slot->code_size = code_size;
  slot->pixels = pixels;
  slot->claimed = slot->dropped = slot->started = false;
  slot->state = Slot::State::kTold;
  changed_.notify_all();
}

void RasterAhead::work() {
  for (;;) {
    Slot* told = nullptr;
    {
      std::unique_lock lock(mutex_);
      // The image told first that no thread has begun.
      const auto next = [&] {
        // Slots are reused in no fixed order, so the lowest offset decides: of 900, 500 and a
        // started 300, it is 500. A dropped slot not yet begun is taken too, since only its thread
        // frees it.
        told = nullptr;
        for (auto& s : slots_)
          if (s->state == Slot::State::kTold && !s->started && (!told || s->offset < told->offset))
            told = s.get();
        return told != nullptr;
      };
      changed_.wait(lock, [&] { return stopping_ || next(); });
      if (stopping_) return;
      told->started = true;
    }
    // Its offset, sizes and decoder are used without the mutex: image() writes only to free slots,
    // and this one stays taken until the end of the pass.
    Slot& slot = *told;
    // As the checker feeds its decoder: the data of each sub-block, at its offset.
    FileFollower source(file_, slot.offset);
    gifstream::Reader in(source);
    slot.decoder.reset(slot.code_size, slot.pixels);
    std::uint64_t at = slot.offset;
    bool terminated = false;
    for (;;) {
      std::span<const std::uint8_t> sub_block;
      const gifstream::SubBlockRead r = gifstream::read_sub_block(in, sub_block);
      if (r != gifstream::SubBlockRead::kData) {
        // An end of the file or a read error leaves this false, and decoded() then gives null.
        terminated = r == gifstream::SubBlockRead::kTerminator;
        break;
      }
      (void)slot.decoder.feed(sub_block.subspan(1), at + 1);
      // The span includes the length byte: a sub-block of 256 bytes at 1000 has its data fed at
      // 1001, and the next begins at 1256.
      at += sub_block.size();
    }
    const std::lock_guard lock(mutex_);
    slot.terminated = terminated;
    slot.state = slot.dropped ? Slot::State::kFree : Slot::State::kDecoded;
    changed_.notify_all();
  }
}

int RasterAhead::claim(std::uint64_t offset, unsigned code_size, std::uint64_t pixels) {
  const std::lock_guard lock(mutex_);
  int found = -1;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = *slots_[i];
    if (slot.state != Slot::State::kFree && !slot.claimed && !slot.dropped &&
        slot.offset == offset && slot.code_size == code_size && slot.pixels == pixels) {
      slot.claimed = true;
      found = static_cast<int>(i);
    }
  }
  // The + 1 also drops an image at this very offset whose code size or pixels differ; the match is
  // spared because it is already marked claimed.
  drop_before(offset + 1);
  return found;
}

void RasterAhead::passed(std::uint64_t offset) {
  const std::lock_guard lock(mutex_);
  drop_before(offset);
}

void RasterAhead::checker_done() {
  const std::lock_guard lock(mutex_);
  checker_done_ = true;
  // The largest offset drops whatever is unclaimed, and the notify in drop_before() wakes a writer
  // waiting in image().
  drop_before(UINT64_MAX);
}

void RasterAhead::drop_before(std::uint64_t offset) {
  for (auto& slot : slots_) {
    if (slot->state == Slot::State::kFree || slot->claimed || slot->dropped ||
        slot->offset >= offset)
      continue;
    // A decoded slot has no thread in it and is free at once; otherwise one may still be writing
    // to the decoder, so work() frees it when done.
    if (slot->state == Slot::State::kDecoded)
      slot->state = Slot::State::kFree;
    else
      slot->dropped = true;
  }
  changed_.notify_all();
}

gifstream::LzwDecoder* RasterAhead::decoded(int image) {
  Slot& slot = *slots_[static_cast<std::size_t>(image)];
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return slot.state == Slot::State::kDecoded; });
  // The decoder may be used without the mutex until release(), which is needed after a null as
  // well, or the slot stays taken.
  return slot.terminated ? &slot.decoder : nullptr;
}

// Must follow decoded(): freed earlier, the slot could be given a new image while its thread still
// feeds the old one.
void RasterAhead::release(int image) {
  const std::lock_guard lock(mutex_);
  Slot& slot = *slots_[static_cast<std::size_t>(image)];
  slot.claimed = false;
  slot.state = Slot::State::kFree;
  changed_.notify_all();
}

}  // namespace inspector
