#include "inspector/raster_ahead.h"

#include <algorithm>
#include <system_error>

#include "gifstream/reader.h"

namespace inspector {

bool ByteRing::write(std::span<const std::uint8_t> bytes) {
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
  push();
  const std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

std::size_t ByteRing::read_some(std::span<std::uint8_t> bytes) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return held_ > 0 || closed_; });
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

void ByteRing::reopen() {
  const std::lock_guard lock(mutex_);
  used_ = start_ = held_ = 0;
  closed_ = reader_done_ = false;
}

void ByteRing::push() {
  std::span<const std::uint8_t> rest(piece_.data(), used_);
  used_ = 0;
  std::unique_lock lock(mutex_);
  while (!rest.empty()) {
    changed_.wait(lock, [&] { return held_ < ring_.size() || reader_done_; });
    if (reader_done_) return;
    const std::size_t end = (start_ + held_) % ring_.size();
    const std::size_t n = std::min({rest.size(), ring_.size() - held_, ring_.size() - end});
    std::copy_n(rest.begin(), n, ring_.begin() + static_cast<std::ptrdiff_t>(end));
    held_ += n;
    rest = rest.subspan(n);
    changed_.notify_all();
  }
}

namespace {

constexpr std::size_t kSlotRing = std::size_t{1} << 19;
constexpr std::size_t kSlotPiece = std::size_t{1} << 17;

}  // namespace

struct RasterAhead::Slot {
  enum class State : std::uint8_t { kFree, kFilling, kDecoded };
  ByteRing ring{kSlotRing, kSlotPiece};
  gifstream::LzwDecoder decoder{gifstream::kLzwMinCodeSizeHigh, 0};
  State state = State::kFree;
  bool started = false;  // by its thread
  bool claimed = false, dropped = false;
  bool terminated = false;
  std::uint64_t offset = 0, pixels = 0;
  unsigned code_size = 0;
};

RasterAhead::RasterAhead(unsigned workers) {
  for (unsigned i = 0; i < workers; ++i) slots_.push_back(std::make_unique<Slot>());
  for (auto& slot : slots_) {
    try {
      threads_.emplace_back([this, s = slot.get()] { work(*s); });
    } catch (const std::system_error&) {
      break;  // the images go to the threads the system gave, or to the checker
    }
  }
  slots_.resize(threads_.size());
}

RasterAhead::~RasterAhead() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  for (auto& slot : slots_) slot->ring.close();
  for (std::thread& t : threads_) t.join();
}

void RasterAhead::begin(std::uint64_t offset, unsigned code_size, std::uint64_t pixels) {
  filling_ = nullptr;
  if (!gifstream::lzw_decodable_code_size(code_size)) return;
  const std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < slots_.size() && !filling_; ++i) {
    Slot& slot = *slots_[(next_ + i) % slots_.size()];
    if (slot.state != Slot::State::kFree) continue;
    slot.ring.reopen();
    slot.offset = offset;
    slot.code_size = code_size;
    slot.pixels = pixels;
    slot.claimed = slot.dropped = slot.started = false;
    slot.state = Slot::State::kFilling;
    filling_ = &slot;
    next_ += i + 1;
  }
  if (filling_) changed_.notify_all();
}

void RasterAhead::bytes(std::span<const std::uint8_t> bytes) {
  if (filling_) (void)filling_->ring.write(bytes);
}

void RasterAhead::end() {
  if (filling_) filling_->ring.close();
  filling_ = nullptr;
}

void RasterAhead::work(Slot& slot) {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] {
        return stopping_ || (slot.state == Slot::State::kFilling && !slot.started);
      });
      if (stopping_) return;
      slot.started = true;
    }
    // As the checker feeds its decoder: the data of each sub-block, at its offset.
    gifstream::Reader in(slot.ring);
    slot.decoder.reset(slot.code_size, slot.pixels);
    std::uint64_t at = slot.offset;
    bool terminated = false;
    for (;;) {
      std::span<const std::uint8_t> sub_block;
      const gifstream::SubBlockRead r = gifstream::read_sub_block(in, sub_block);
      if (r != gifstream::SubBlockRead::kData) {
        terminated = r == gifstream::SubBlockRead::kTerminator;
        break;
      }
      (void)slot.decoder.feed(sub_block.subspan(1), at + 1);
      at += sub_block.size();
    }
    slot.ring.reader_done();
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
    if (slot.state == Slot::State::kFree || slot.claimed || slot.dropped) continue;
    if (slot.offset == offset && slot.code_size == code_size && slot.pixels == pixels) {
      slot.claimed = true;
      found = static_cast<int>(i);
    } else if (slot.offset <= offset) {
      // The checker has passed it.
      if (slot.state == Slot::State::kDecoded)
        slot.state = Slot::State::kFree;
      else
        slot.dropped = true;
    }
  }
  return found;
}

gifstream::LzwDecoder* RasterAhead::decoded(int image) {
  Slot& slot = *slots_[static_cast<std::size_t>(image)];
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return slot.state == Slot::State::kDecoded; });
  return slot.terminated ? &slot.decoder : nullptr;
}

void RasterAhead::release(int image) {
  const std::lock_guard lock(mutex_);
  Slot& slot = *slots_[static_cast<std::size_t>(image)];
  slot.claimed = false;
  slot.state = Slot::State::kFree;
}

}  // namespace inspector
