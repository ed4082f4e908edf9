#include "gifstream/lzw_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "gifstream/blocks.h"
#include "gifstream/lzw_hash.h"

namespace gifstream {

namespace {

using lzw_detail::LzwHash;

constexpr std::size_t kOutputBuffer = 64 * (kMaxSubBlockData + 1);
// The codes' bytes before they are cut into sub-blocks. A code takes at most 2 bytes, and its
// store reaches 8 bytes from where it begins: the buffer has that room past its end.
constexpr std::size_t kCodeBuffer = 8192;
constexpr std::size_t kCodeStore = 8;
const LzwPolicy kDefaultPolicy;

void store_le64(std::uint8_t* at, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &v, sizeof v);
  } else {
    for (std::size_t i = 0; i < sizeof v; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

// Codes into bytes, least significant bit first: after each code fewer than 8 bits wait in
// `bits`, and the whole bytes are at the buffer, put there with one store.
struct CodeWriter {
  std::uint8_t* at;
  std::uint64_t bits;
  unsigned count;

  void put(unsigned code, unsigned width) {
    bits |= std::uint64_t{code} << count;
    count += width;
    store_le64(at, bits);
    at += count >> 3;
    bits >>= count & ~7u;
    count &= 7;
  }
};

// The first pixel that does not fit the code size, or `end`.
const std::uint8_t* first_too_large(const std::uint8_t* p, const std::uint8_t* end,
                                    unsigned min_code_size) {
  if (min_code_size >= 8) return end;
  const auto too_large = static_cast<std::uint8_t>(0xFFu << min_code_size);
  // Blocks or-ed together, which the compiler makes vector code of; then the one with the
  // pixel, pixel by pixel.
  constexpr std::size_t kBlock = 64;
  while (static_cast<std::size_t>(end - p) >= kBlock) {
    std::uint8_t any = 0;
    for (std::size_t i = 0; i < kBlock; ++i) any |= p[i];
    if (any & too_large) break;
    p += kBlock;
  }
  while (p != end && !(*p & too_large)) ++p;
  return p;
}

}  // namespace

struct LzwEncoder::Tables {
  LzwHash hash;
  std::array<std::uint8_t, kOutputBuffer> out;
  std::size_t out_size = 0;
  std::array<std::uint8_t, kCodeBuffer + kCodeStore> codes;
  std::size_t codes_size = 0;
};

LzwEncoder::LzwEncoder(unsigned min_code_size, ByteSink& out, const LzwPolicy* policy)
    : out_(out), t_(std::make_unique<Tables>()) {
  start(min_code_size, policy);
}

LzwEncoder::~LzwEncoder() = default;

LzwEncodeResult LzwEncoder::reset(unsigned min_code_size, const LzwPolicy* policy) {
  return start(min_code_size, policy);
}

LzwEncodeResult LzwEncoder::start(unsigned min_code_size, const LzwPolicy* policy) {
  policy_ = policy ? policy : &kDefaultPolicy;
  result_ = LzwEncodeResult::kOk;
  fits_policy_ = true;
  misfit_at_ = 0;
  place_ = 0;
  finished_ = false;
  code_index_ = 0;
  bit_buffer_ = 0;
  bit_count_ = 0;
  next_clear_ = next_match_ = next_run_ = 0;
  bytes_written_ = 0;
  t_->out_size = 0;
  t_->codes_size = 0;
  current_ = -1;
  current_length_ = 0;
  match_limit_ = 0;
  min_code_size_ = min_code_size;
  if (!lzw_unambiguous_code_size(min_code_size)) {
    finished_ = true;
    return result_ = LzwEncodeResult::kBadMinCodeSize;
  }
  clear_code_ = lzw_clear_code(min_code_size);
  const unsigned first_free = clear_code_ + 2;
  if (policy_->clear_at != 0 &&
      (policy_->clear_at <= first_free || policy_->clear_at > kLzwTableSize)) {
    finished_ = true;
    return result_ = LzwEncodeResult::kBadPolicy;
  }
  for (const LzwPolicy::SubBlockRun& r : policy_->sub_blocks) {
    if (r.size == 0) {
      finished_ = true;
      return result_ = LzwEncodeResult::kBadPolicy;
    }
  }
  open_run();
  clear_table();
  probed_ = false;
  t_->out[t_->out_size++] = static_cast<std::uint8_t>(min_code_size);
  sub_block_start_ = t_->out_size;
  t_->out[t_->out_size++] = 0;  // the open sub-block's size, set when it closes
  if (policy_->first_clear) {
    emit(clear_code_);
    clear_table();
  }
  return result_;
}

void LzwEncoder::drop_policy() {
  cut_sub_blocks();  // the bytes of the codes so far go in the policy's sub-blocks
  policy_ = &kDefaultPolicy;
  next_clear_ = next_match_ = next_run_ = 0;
  match_limit_ = 0;
  open_run();  // the open sub-block closes at 255 bytes
}

void LzwEncoder::open_run() {
  const auto& runs = policy_->sub_blocks;
  if (next_run_ < runs.size()) {
    sub_block_size_ = runs[next_run_].size;
    run_left_ = runs[next_run_].count;
  } else {
    sub_block_size_ = kMaxSubBlockData;
    run_left_ = 0;
  }
}

void LzwEncoder::clear_table() {
  entry_ = clear_code_ + 1;
  width_ = min_code_size_ + 1;
  t_->hash.clear();
}

void LzwEncoder::put_byte(std::uint8_t b) {
  Tables& t = *t_;
  t.codes[t.codes_size++] = b;
  if (t.codes_size == kCodeBuffer) cut_sub_blocks();
}

// The codes' bytes into the sub-blocks of the policy's sizes.
void LzwEncoder::cut_sub_blocks() {
  Tables& t = *t_;
  const std::uint8_t* p = t.codes.data();
  std::size_t left = t.codes_size;
  t.codes_size = 0;
  while (left > 0) {
    const std::size_t open = t.out_size - sub_block_start_ - 1;
    const std::size_t n = std::min(left, sub_block_size_ - open);
    std::memcpy(t.out.data() + t.out_size, p, n);
    t.out_size += n;
    p += n;
    left -= n;
    if (open + n < sub_block_size_) break;
    close_sub_block();
    if (run_left_ > 0 && --run_left_ == 0) {
      ++next_run_;
      open_run();
    }
  }
}

void LzwEncoder::close_sub_block() {
  Tables& t = *t_;
  const std::size_t n = t.out_size - sub_block_start_ - 1;
  if (n == 0) {
    t.out_size = sub_block_start_;  // nothing was put in it
  } else {
    t.out[sub_block_start_] = static_cast<std::uint8_t>(n);
  }
  if (t.out_size + kMaxSubBlockData + 2 > kOutputBuffer) flush_output();
  sub_block_start_ = t.out_size;
  t.out[t.out_size++] = 0;
}

bool LzwEncoder::flush_output() {
  Tables& t = *t_;
  if (t.out_size == 0 || result_ != LzwEncodeResult::kOk) {
    t.out_size = 0;
    return result_ == LzwEncodeResult::kOk;
  }
  if (!out_.write({t.out.data(), t.out_size})) result_ = LzwEncodeResult::kWriteFailed;
  bytes_written_ += t.out_size;
  t.out_size = 0;
  return result_ == LzwEncodeResult::kOk;
}

void LzwEncoder::emit(unsigned code) {
  Tables& t = *t_;
  CodeWriter w{t.codes.data() + t.codes_size, bit_buffer_, bit_count_};
  w.put(code, width_);
  t.codes_size = static_cast<std::size_t>(w.at - t.codes.data());
  bit_buffer_ = w.bits;
  bit_count_ = w.count;
  ++code_index_;
  if (t.codes_size > kCodeBuffer - kCodeStore) cut_sub_blocks();
}

void LzwEncoder::emit_data(unsigned code) {
  emit(code);
  // What the decoder does on reading it: it makes the entry this encoder made when the code's
  // string began (none after a clear), and reads wider codes once their values need it.
  if (entry_ < kLzwTableSize && ++entry_ == 1u << width_ && width_ < kLzwMaxCodeBits) ++width_;
}

bool LzwEncoder::clear_due() {
  const auto& clears = policy_->clears;
  while (next_clear_ < clears.size() && clears[next_clear_] < place_) {
    misfit();  // inside a string: the stream is no longer the policy's
    ++next_clear_;
  }
  // The rule's clear comes first; listed ones at the same place follow it.
  if (entry_ == policy_->clear_at) return true;
  if (next_clear_ < clears.size() && clears[next_clear_] == place_) {
    ++next_clear_;
    return true;
  }
  return false;
}

void LzwEncoder::misfit() {
  if (!fits_policy_) return;
  fits_policy_ = false;
  misfit_at_ = place_;
}

std::uint16_t LzwEncoder::next_match_limit() {
  const auto& matches = policy_->matches;
  while (next_match_ < matches.size() && matches[next_match_].at < place_) {
    misfit();
    ++next_match_;
  }
  if (next_match_ < matches.size() && matches[next_match_].at == place_)
    return matches[next_match_++].length;
  return 0;
}

void LzwEncoder::begin_match(std::uint8_t pixel, int previous) {
  bool cleared = false;
  if (entry_ == policy_->clear_at || next_clear_ < policy_->clears.size()) {
    while (clear_due()) {
      emit(clear_code_);
      clear_table();
      cleared = true;
    }
  }
  // The entry the decoder makes when it reads the next code: the previous string and this pixel.
  // A twin of an entry already there (after a match cut short) takes its place.
  if (!cleared && previous >= 0 && entry_ < kLzwTableSize) {
    if (probed_)
      t_->hash.store(probed_slot_, static_cast<unsigned>(previous), pixel, entry_);
    else
      t_->hash.insert(static_cast<unsigned>(previous), pixel, entry_);
  }
  probed_ = false;
  current_ = pixel;
  current_length_ = 1;
  match_limit_ = next_match_ < policy_->matches.size() ? next_match_limit() : 0;
}

// One pixel, with every check: the match is extended, or its code is emitted and the pixel
// begins the next, after the clears due there.
void LzwEncoder::step(std::uint8_t pixel) {
  if (match_limit_ == 0 || current_length_ < match_limit_) {
    int code;
    probed_slot_ = t_->hash.probe(static_cast<unsigned>(current_), pixel, code);
    // With a code size of at least 2 every code of the table fits the width of the code read
    // next (the entry the second code after a clear makes is below 1 << (code size + 1)).
    if (code >= 0) {
      current_ = code;
      ++current_length_;
      ++place_;
      return;
    }
    probed_ = true;  // a failed lookup's slot is where the entry for this pair goes next
  }
  if (match_limit_ != 0 && current_length_ < match_limit_)
    misfit();  // the pixels differ from the policy's
  const int previous = current_;
  emit_data(static_cast<unsigned>(previous));
  begin_match(pixel, previous);
  ++place_;
}

// How many pixels from the next one on stretch() may take: none while a match has a limit or a
// listed clear or match is due, none when the next entry needs the slow step (a wider code, the
// rule's clear, a full table), and no more than the code buffer has room for. A pixel makes at
// most one entry, so that no more than the entries left before the next such one do.
std::size_t LzwEncoder::stretch_room() const {
  if (match_limit_ != 0) return 0;
  std::uint64_t room = (kCodeBuffer - t_->codes_size) / 2;
  const auto until = [&](std::uint64_t at) {
    room = at > place_ ? std::min(room, at - place_) : 0;
  };
  if (next_clear_ < policy_->clears.size()) until(policy_->clears[next_clear_]);
  if (next_match_ < policy_->matches.size()) until(policy_->matches[next_match_].at);
  // A full table is kept only without the rule's clear (one is due at once when a policy that
  // kept it is dropped).
  if (entry_ < kLzwTableSize || policy_->clear_at != 0) {
    const unsigned clear_at = policy_->clear_at != 0 ? policy_->clear_at : kLzwTableSize;
    const unsigned last = std::min(1u << width_, clear_at) - 1;
    room = entry_ < last ? std::min<std::uint64_t>(room, last - entry_) : 0;
  }
  return static_cast<std::size_t>(room);
}

// The greedy encoder's loop, for pixels where no check is due: extends the match while the
// table has it, else emits its code and enters the new string, all in registers. With a full
// table, kFull, there are no entries to make.
template <bool kFull>
const std::uint8_t* LzwEncoder::stretch(const std::uint8_t* const p,
                                        const std::uint8_t* const stop) {
  Tables& t = *t_;
  std::uint64_t* const slots = t.hash.slots();
  const std::uint32_t base = t.hash.base();
  const unsigned width = width_;
  unsigned entry = entry_;
  auto current = static_cast<unsigned>(current_);
  CodeWriter w{t.codes.data() + t.codes_size, bit_buffer_, bit_count_};
  std::uint64_t codes = 0;
  const std::uint8_t* q = p;
  for (; q != stop; ++q) {
    const unsigned pixel = *q;
    const std::uint32_t pair = LzwHash::pair_of(current, pixel);
    LzwHash::look_up(
        slots, base, pair, [&](std::size_t, unsigned code) { current = code; },
        [&](std::size_t at) {
          if constexpr (kFull)
            ++codes;
          else
            slots[at] = LzwHash::packed(base | pair, ++entry);
          w.put(current, width);
          current = pixel;
        });
  }
  code_index_ += kFull ? codes : entry - entry_;
  entry_ = entry;
  current_ = static_cast<int>(current);
  place_ += static_cast<std::uint64_t>(q - p);
  t.codes_size = static_cast<std::size_t>(w.at - t.codes.data());
  bit_buffer_ = w.bits;
  bit_count_ = w.count;
  return q;
}

LzwEncodeResult LzwEncoder::pixels(std::span<const std::uint8_t> run) {
  if (finished_) return result_;
  const std::uint8_t* p = run.data();
  const std::uint8_t* const end = p + run.size();
  const std::uint8_t* const too_large = first_too_large(p, end, min_code_size_);
  if (p < too_large && current_ < 0) {
    begin_match(*p++, -1);
    ++place_;
  }
  while (p < too_large && result_ == LzwEncodeResult::kOk) {
    if (t_->codes_size > kCodeBuffer / 2) cut_sub_blocks();
    if (const std::size_t room = stretch_room(); room > 0) {
      const std::uint8_t* const stop = p + std::min(room, static_cast<std::size_t>(too_large - p));
      p = entry_ < kLzwTableSize ? stretch<false>(p, stop) : stretch<true>(p, stop);
      if (p == stop) continue;
    }
    step(*p++);
  }
  // What the pixels made goes to the sink as soon as it would without the code buffer: a write
  // that fails is told by the call that caused it.
  cut_sub_blocks();
  if (result_ != LzwEncodeResult::kOk) {
    finished_ = true;
    return result_;
  }
  if (too_large != end) return pixel_too_large();
  return result_;
}

LzwEncodeResult LzwEncoder::pixel_too_large() {
  finished_ = true;
  return result_ = LzwEncodeResult::kPixelTooLarge;
}

LzwEncodeResult LzwEncoder::finish() {
  if (finished_) return result_;
  finished_ = true;
  if (current_ >= 0) {
    if (match_limit_ != 0 && current_length_ < match_limit_) misfit();
    emit_data(static_cast<unsigned>(current_));
    current_ = -1;
  }
  const auto& clears = policy_->clears;
  while (next_clear_ < clears.size() && clears[next_clear_] == place_) {
    ++next_clear_;
    emit(clear_code_);
    clear_table();
  }
  if (policy_->end_code) emit(clear_code_ + 1);
  if (bit_count_ > 0) {
    const auto padding = static_cast<std::uint64_t>(policy_->padding) << bit_count_;
    put_byte(static_cast<std::uint8_t>(bit_buffer_ | padding));
    bit_buffer_ = 0;
    bit_count_ = 0;
  }
  for (const std::uint8_t b : policy_->trailing) put_byte(b);
  cut_sub_blocks();
  if (next_clear_ < clears.size() || next_match_ < policy_->matches.size()) misfit();
  if (next_run_ < policy_->sub_blocks.size() && run_left_ != 0) misfit();
  close_sub_block();
  // close_sub_block opened an empty one: its size byte is the Block Terminator.
  flush_output();
  return result_;
}

}  // namespace gifstream
