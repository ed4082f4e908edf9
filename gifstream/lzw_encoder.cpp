#include "gifstream/lzw_encoder.h"

#include <array>
#include <cstring>

#include "gifstream/blocks.h"
#include "gifstream/lzw_hash.h"

namespace gifstream {

namespace {

constexpr std::size_t kOutputBuffer = 64 * (kMaxSubBlockData + 1);
const LzwPolicy kDefaultPolicy;

}  // namespace

struct LzwEncoder::Tables {
  lzw_detail::LzwHash hash;
  std::array<std::uint8_t, kOutputBuffer> out;
  std::size_t out_size = 0;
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
  flush_bits();  // the bytes of the codes so far go in the policy's sub-blocks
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
  next_entry_ = clear_code_ + 2;
  width_ = min_code_size_ + 1;
  have_previous_ = false;
  t_->hash.clear();
}

void LzwEncoder::put_byte(std::uint8_t b) {
  Tables& t = *t_;
  t.out[t.out_size++] = b;
  if (t.out_size - sub_block_start_ - 1 < sub_block_size_) return;
  close_sub_block();
  if (run_left_ > 0 && --run_left_ == 0) {
    ++next_run_;
    open_run();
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
  bit_buffer_ |= std::uint64_t{code} << bit_count_;
  bit_count_ += width_;
  // Whole bytes go out four at a time; a code is at most 12 bits, so the buffer never overflows.
  if (bit_count_ >= 32) put_bits();
  ++code_index_;
}

void LzwEncoder::put_bits() {
  Tables& t = *t_;
  const std::size_t room = sub_block_size_ - (t.out_size - sub_block_start_ - 1);
  if (room > 4) {
    std::uint8_t* o = t.out.data() + t.out_size;
    o[0] = static_cast<std::uint8_t>(bit_buffer_);
    o[1] = static_cast<std::uint8_t>(bit_buffer_ >> 8);
    o[2] = static_cast<std::uint8_t>(bit_buffer_ >> 16);
    o[3] = static_cast<std::uint8_t>(bit_buffer_ >> 24);
    t.out_size += 4;
    bit_buffer_ >>= 32;
    bit_count_ -= 32;
    return;
  }
  flush_bits();
}

void LzwEncoder::flush_bits() {
  while (bit_count_ >= 8) {
    put_byte(static_cast<std::uint8_t>(bit_buffer_));
    bit_buffer_ >>= 8;
    bit_count_ -= 8;
  }
}

void LzwEncoder::emit_data(unsigned code) {
  emit(code);
  // What the decoder does on reading it: an entry for the previous code, a wider code after.
  if (have_previous_ && next_entry_ < kLzwTableSize) {
    ++next_entry_;
    if (next_entry_ >= (1u << width_) && width_ < kLzwMaxCodeBits) ++width_;
  }
  have_previous_ = true;
}

bool LzwEncoder::clear_due() {
  const auto& clears = policy_->clears;
  while (next_clear_ < clears.size() && clears[next_clear_] < place_) {
    misfit();  // inside a string: the stream is no longer the policy's
    ++next_clear_;
  }
  // The rule's clear comes first; listed ones at the same place follow it.
  if (policy_->clear_at != 0 && next_entry_ == policy_->clear_at) return true;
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
  if (next_entry_ == policy_->clear_at || next_clear_ < policy_->clears.size()) {
    while (clear_due()) {
      emit(clear_code_);
      clear_table();
      cleared = true;
    }
  }
  // The entry the decoder makes when it reads the next code: the previous string and this pixel.
  // A twin of an entry already there (after a match cut short) takes its place.
  if (!cleared && previous >= 0 && next_entry_ < kLzwTableSize) {
    if (probed_)
      t_->hash.store(probed_slot_, static_cast<unsigned>(previous), pixel, next_entry_);
    else
      t_->hash.insert(static_cast<unsigned>(previous), pixel, next_entry_);
  }
  probed_ = false;
  current_ = pixel;
  current_length_ = 1;
  match_limit_ = next_match_ < policy_->matches.size() ? next_match_limit() : 0;
}

LzwEncodeResult LzwEncoder::pixels(std::span<const std::uint8_t> run) {
  if (finished_) return result_;
  const unsigned too_large = ~0u << min_code_size_;
  const lzw_detail::LzwHash& hash = t_->hash;
  const std::uint8_t* p = run.data();
  const std::uint8_t* const end = p + run.size();
  if (p < end && current_ < 0) {
    if (*p & too_large) return pixel_too_large();
    begin_match(*p++, -1);
    ++place_;
  }
  while (p < end) {
    // Extend the match while the table has it; the state lives in locals meanwhile.
    int current = current_;
    unsigned length = current_length_;
    const unsigned limit = match_limit_ != 0 ? match_limit_ : ~0u;
    // Only a code of the width the decoder reads next can be emitted: with code size 1 the
    // entry made by the second code after a clear is one bit too wide for it.
    const auto widest = static_cast<int>((1u << width_) - 1);
    const std::uint8_t* q = p;
    int code = -1;
    std::size_t at = 0;
    bool probed = false;
    for (; q < end; ++q) {
      if (*q & too_large) break;
      if (length >= limit) break;
      // A failed lookup's slot is where the entry for this pair goes next.
      at = hash.probe(static_cast<unsigned>(current), *q, code);
      if (code < 0 || code > widest) {
        probed = true;
        break;
      }
      current = code;
      ++length;
    }
    probed_ = probed;
    probed_slot_ = at;
    place_ += static_cast<std::uint64_t>(q - p);
    current_ = current;
    current_length_ = static_cast<std::uint16_t>(length);
    p = q;
    if (p == end) break;
    if (*p & too_large) return pixel_too_large();
    if (match_limit_ != 0 && length < match_limit_)
      misfit();  // the pixels differ from the policy's
    emit_data(static_cast<unsigned>(current));
    const std::uint8_t pixel = *p++;
    if (probed && next_entry_ != policy_->clear_at && next_clear_ == policy_->clears.size() &&
        next_match_ == policy_->matches.size()) {
      // No clear or listed match is due: begin_match's work, without its checks.
      if (next_entry_ < kLzwTableSize)
        t_->hash.store(at, static_cast<unsigned>(current), pixel, next_entry_);
      probed_ = false;
      current_ = pixel;
      current_length_ = 1;
      match_limit_ = 0;
    } else {
      begin_match(pixel, current);
    }
    ++place_;
    if (result_ != LzwEncodeResult::kOk) {
      finished_ = true;
      return result_;
    }
  }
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
  flush_bits();
  if (bit_count_ > 0) {
    const auto padding = static_cast<std::uint64_t>(policy_->padding) << bit_count_;
    put_byte(static_cast<std::uint8_t>(bit_buffer_ | padding));
    bit_buffer_ = 0;
    bit_count_ = 0;
  }
  for (const std::uint8_t b : policy_->trailing) put_byte(b);
  if (next_clear_ < clears.size() || next_match_ < policy_->matches.size()) misfit();
  if (next_run_ < policy_->sub_blocks.size() && run_left_ != 0) misfit();
  close_sub_block();
  // close_sub_block opened an empty one: its size byte is the Block Terminator.
  flush_output();
  return result_;
}

}  // namespace gifstream
