#include "gifstream/lzw_decoder.h"

#include <algorithm>
#include <cstring>

namespace gifstream {

namespace {

constexpr std::size_t kRunBuffer = std::size_t{1} << 14;
constexpr std::size_t kCodeBatch = 1024;
constexpr std::size_t kFeedRing = 16;  // a code's first bit lies at most 9 bytes back

constexpr unsigned bit_of(LzwFaultKind kind) { return 1u << static_cast<unsigned>(kind); }

bool fatal(LzwFaultKind kind, unsigned min_code_size) {
  return kind == LzwFaultKind::kCodeBeyondTable ||
         (kind == LzwFaultKind::kMinCodeSize && !lzw_decodable_code_size(min_code_size));
}

}  // namespace

struct LzwDecoder::Tables {
  // A string is its prefix's string and one more pixel; `first`, `length` and `max` are kept
  // per entry so that nothing needs to walk a string unless its pixels are wanted.
  std::array<std::uint16_t, kLzwTableSize> prefix;
  std::array<std::uint16_t, kLzwTableSize> length;
  std::array<std::uint8_t, kLzwTableSize> suffix;
  std::array<std::uint8_t, kLzwTableSize> first;
  std::array<std::uint8_t, kLzwTableSize> max;
  std::array<std::uint8_t, kRunBuffer + kLzwTableSize> run;  // a run, and one string's room
  std::size_t run_size = 0;
  std::array<LzwCode, kCodeBatch> codes;
  std::size_t code_count = 0;
  std::array<Feed, kFeedRing> feeds;
};

LzwDecoder::LzwDecoder(unsigned min_code_size, std::uint64_t pixel_count, LzwPixelSink* pixels,
                       LzwCodeSink* codes)
    : pixel_sink_(pixels), code_sink_(codes), t_(std::make_unique<Tables>()) {
  reset(min_code_size, pixel_count);
}

LzwDecoder::~LzwDecoder() = default;

void LzwDecoder::reset(unsigned min_code_size, std::uint64_t pixel_count) {
  // An image of a smaller code size made strings of entries that are pixels at a larger one.
  for (unsigned c = roots_written_from_; c < 256; ++c) {
    const auto v = static_cast<std::uint8_t>(c);
    t_->prefix[c] = 0;
    t_->length[c] = 1;
    t_->suffix[c] = t_->first[c] = t_->max[c] = v;
  }
  roots_written_from_ = lzw_decodable_code_size(min_code_size)
                            ? std::min(lzw_end_code(min_code_size) + 1, 256u)
                            : 256u;
  min_code_size_ = min_code_size;
  pixel_count_ = pixel_count;
  state_ = LzwState::kDecoding;
  bit_buffer_ = 0;
  bit_count_ = 0;
  width_ = min_code_size + 1;
  next_entry_ = lzw_decodable_code_size(min_code_size) ? lzw_end_code(min_code_size) + 1 : 0;
  previous_ = -1;
  pixels_ = 0;
  max_index_ = -1;
  code_index_ = 0;
  bytes_fed_ = 0;
  end_offset_ = 0;
  padding_bits_ = padding_value_ = 0;
  feed_count_ = 0;
  fault_count_ = 0;
  fault_seen_ = 0;
  t_->run_size = 0;
  t_->code_count = 0;
  code_size_noted_ = false;
  began_with_clear_ = false;
}

const LzwFault* LzwDecoder::fault(LzwFaultKind kind) const {
  if (!(fault_seen_ & bit_of(kind))) return nullptr;
  for (std::size_t i = 0; i < fault_count_; ++i)
    if (faults_[i].kind == kind) return &faults_[i];
  return nullptr;
}

std::uint64_t LzwDecoder::place(std::uint64_t data_offset) const {
  // The newest feed that began at or before the offset.
  const std::size_t held = std::min<std::size_t>(feed_count_, kFeedRing);
  for (std::size_t i = 0; i < held; ++i) {
    const Feed& f = t_->feeds[(feed_count_ - 1 - i) % kFeedRing];
    if (f.data_offset <= data_offset) return f.position + (data_offset - f.data_offset);
  }
  return data_offset;
}

void LzwDecoder::note(LzwFaultKind kind, std::uint64_t data_offset, unsigned bit,
                      std::uint16_t code, std::uint64_t amount) {
  if (fault_seen_ & bit_of(kind)) return;
  fault_seen_ |= bit_of(kind);
  LzwFault& f = faults_[fault_count_++];
  f.kind = kind;
  f.data_offset = data_offset;
  f.position = place(data_offset);
  f.bit = static_cast<std::uint8_t>(bit);
  f.code_index = code_index_;
  f.code = code;
  f.next_entry = static_cast<std::uint16_t>(next_entry_);
  f.amount = amount;
  if (fatal(kind, min_code_size_)) state_ = LzwState::kFailed;
}

void LzwDecoder::check_code_size() {
  if (code_size_noted_) return;
  code_size_noted_ = true;
  if (min_code_size_ < kLzwMinCodeSizeLow || min_code_size_ > kLzwMinCodeSizeHigh)
    note(LzwFaultKind::kMinCodeSize, 0, 0, 0, min_code_size_);
}

bool LzwDecoder::flush_pixels() {
  const std::size_t n = t_->run_size;
  t_->run_size = 0;
  if (n == 0 || pixel_sink_->pixels({t_->run.data(), n})) return true;
  state_ = LzwState::kStopped;
  return false;
}

void LzwDecoder::flush_codes() {
  if (t_->code_count == 0) return;
  code_sink_->codes({t_->codes.data(), t_->code_count});
  t_->code_count = 0;
}

LzwState LzwDecoder::feed(std::span<const std::uint8_t> data, std::uint64_t position) {
  check_code_size();
  if (data.empty()) return state_;
  t_->feeds[feed_count_ % kFeedRing] = {bytes_fed_, position};
  ++feed_count_;
  if (state_ == LzwState::kDecoding) {
    const std::uint8_t* p = data.data();
    const std::uint8_t* end = p + data.size();
    if (pixel_sink_ && code_sink_)
      decode<true, true>(p, end);
    else if (pixel_sink_)
      decode<true, false>(p, end);
    else if (code_sink_)
      decode<false, true>(p, end);
    else
      decode<false, false>(p, end);
  }
  bytes_fed_ += data.size();
  if (state_ == LzwState::kEnded && bytes_fed_ > end_offset_)
    note(LzwFaultKind::kDataAfterEndCode, end_offset_, 0, 0, 0);
  return state_;
}

LzwState LzwDecoder::finish() {
  check_code_size();
  if (code_sink_) flush_codes();
  if (pixel_sink_ && state_ != LzwState::kStopped) flush_pixels();
  if (state_ == LzwState::kDecoding) {
    // What is left in the bit buffer is less than a code: padding, and perhaps a whole byte.
    padding_bits_ = bit_count_ % 8;
    padding_value_ = static_cast<unsigned>(bit_buffer_ & ((1u << padding_bits_) - 1));
    end_offset_ = bytes_fed_ - bit_count_ / 8;
    note(LzwFaultKind::kNoEndCode, bytes_fed_, 0, 0, 0);
    if (pixels_ < pixel_count_) note(LzwFaultKind::kTooFewPixels, bytes_fed_, 0, 0, pixels_);
  }
  for (std::size_t i = 0; i < fault_count_; ++i) {
    if (faults_[i].kind == LzwFaultKind::kDataAfterEndCode)
      faults_[i].amount = bytes_fed_ - end_offset_;
    if (faults_[i].kind == LzwFaultKind::kTooManyPixels) faults_[i].amount = pixels_;
  }
  return state_;
}

// The code whose string runs past the image's last pixel: what is in the image still counts.
void LzwDecoder::overflow(unsigned code, unsigned length, std::uint64_t data_offset, unsigned bit) {
  const std::uint64_t room = pixels_ < pixel_count_ ? pixel_count_ - pixels_ : 0;
  note(LzwFaultKind::kTooManyPixels, data_offset, bit, static_cast<std::uint16_t>(code), 0);
  if (room > 0) {
    // Walk the string from its end; the first `room` pixels are the image's.
    std::array<std::uint8_t, kLzwTableSize> s;
    unsigned e = code;
    for (unsigned i = length; i-- > 0;) {
      s[i] = t_->suffix[e];
      e = t_->prefix[e];
    }
    for (std::uint64_t i = 0; i < room; ++i) max_index_ = std::max<int>(max_index_, s[i]);
    if (pixel_sink_) {
      std::memcpy(t_->run.data() + t_->run_size, s.data(), room);
      t_->run_size += room;
    }
  }
  pixels_ += length;
}

template <bool kPixels, bool kCodes>
void LzwDecoder::decode(const std::uint8_t* p, const std::uint8_t* end) {
  Tables& t = *t_;
  const unsigned clear = lzw_clear_code(min_code_size_);
  const unsigned end_code = clear + 1;
  const unsigned roots = std::min(clear, 256u);  // pixel codes beyond 255 have no pixel
  std::uint64_t bits = bit_buffer_;
  unsigned count = bit_count_;
  unsigned width = width_;
  unsigned mask = (1u << width) - 1;
  unsigned next = next_entry_;
  int previous = previous_;
  std::uint64_t pixels = pixels_;
  int max_index = max_index_;
  std::uint64_t index = code_index_;
  const std::uint8_t* const begin = p;
  const std::uint64_t image = pixel_count_;

  auto save = [&] {
    bit_buffer_ = bits;
    bit_count_ = count;
    width_ = width;
    next_entry_ = next;
    previous_ = previous;
    pixels_ = pixels;
    max_index_ = max_index;
    code_index_ = index;
  };
  // The bit offset, into the data, of the next bit not yet taken from the buffer.
  auto taken = [&] { return (bytes_fed_ + static_cast<std::uint64_t>(p - begin)) * 8 - count; };

  for (;;) {
    if (count < width) {
      if (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        const unsigned take = (63 - count) >> 3;
        w &= (std::uint64_t{1} << (8 * take)) - 1;
        bits |= w << count;
        count += 8 * take;
        p += take;
      } else {
        while (count <= 56 && p < end) {
          bits |= std::uint64_t{*p++} << count;
          count += 8;
        }
        if (count < width) break;
      }
    }
    const auto code = static_cast<unsigned>(bits & mask);
    const unsigned code_width = width;
    const unsigned next_before = next;
    bits >>= code_width;
    count -= code_width;
    if constexpr (kCodes) {
      if (t.code_count == kCodeBatch) flush_codes();
    }
    if (code >= clear) [[unlikely]] {
      if (code == clear || code == end_code) {
        if constexpr (kCodes)
          t.codes[t.code_count++] = {static_cast<std::uint16_t>(code),
                                     static_cast<std::uint16_t>(next),
                                     static_cast<std::uint8_t>(code_width), 0, 0};
        ++index;
        if (code == clear) {
          began_with_clear_ |= index == 1;
          next = end_code + 1;
          width = min_code_size_ + 1;
          mask = (1u << width) - 1;
          previous = -1;
          continue;
        }
        // End code: the rest of its byte is padding, and whole bytes after it are extra.
        const std::uint64_t after = taken();
        padding_bits_ = static_cast<unsigned>((8 - after % 8) % 8);
        padding_value_ = static_cast<unsigned>(bits & ((1u << padding_bits_) - 1));
        end_offset_ = (after + 7) / 8;
        save();
        state_ = LzwState::kEnded;
        if (pixels < image) {
          const std::uint64_t at = after - code_width;
          code_index_ = index - 1;
          note(LzwFaultKind::kTooFewPixels, at / 8, static_cast<unsigned>(at % 8),
               static_cast<std::uint16_t>(code), pixels);
          code_index_ = index;
        }
        if (kPixels && t.run_size > 0) flush_pixels();
        return;
      }
      if (code > next || (code == next && previous < 0)) {
        const std::uint64_t at = taken() - code_width;
        save();
        note(LzwFaultKind::kCodeBeyondTable, at / 8, static_cast<unsigned>(at % 8),
             static_cast<std::uint16_t>(code), 0);
        return;
      }
    } else if (code >= roots) [[unlikely]] {
      const std::uint64_t at = taken() - code_width;
      save();
      note(LzwFaultKind::kCodeBeyondTable, at / 8, static_cast<unsigned>(at % 8),
           static_cast<std::uint16_t>(code), 0);
      return;
    }
    // A pixel string: enter the previous string and this one's first pixel, which for the
    // entry not yet made (code == next) is the previous string's first pixel.
    if (previous >= 0) {
      if (next < kLzwTableSize) [[likely]] {
        const auto prev = static_cast<unsigned>(previous);
        const std::uint8_t f = code < next ? t.first[code] : t.first[prev];
        t.prefix[next] = static_cast<std::uint16_t>(prev);
        t.suffix[next] = f;
        t.first[next] = t.first[prev];
        t.length[next] = static_cast<std::uint16_t>(t.length[prev] + 1);
        t.max[next] = std::max(t.max[prev], f);
        ++next;
        if (next > mask && width < kLzwMaxCodeBits) {
          ++width;
          mask = (1u << width) - 1;
        }
      } else if (!(fault_seen_ & bit_of(LzwFaultKind::kFullTableKept))) {
        const std::uint64_t at = taken() - code_width;
        code_index_ = index;
        next_entry_ = next;
        note(LzwFaultKind::kFullTableKept, at / 8, static_cast<unsigned>(at % 8),
             static_cast<std::uint16_t>(code), 0);
      }
    }
    const unsigned length = t.length[code];
    if constexpr (kCodes)
      t.codes[t.code_count++] = {
          static_cast<std::uint16_t>(code), static_cast<std::uint16_t>(next_before),
          static_cast<std::uint8_t>(code_width), t.first[code], static_cast<std::uint16_t>(length)};
    if (pixels + length > image) [[unlikely]] {
      const std::uint64_t at = taken() - code_width;
      pixels_ = pixels;
      max_index_ = max_index;
      code_index_ = index;
      next_entry_ = next;
      overflow(code, length, at / 8, static_cast<unsigned>(at % 8));
      pixels = pixels_;
      max_index = max_index_;
    } else {
      pixels += length;
      if (t.max[code] > max_index) max_index = t.max[code];
      if constexpr (kPixels) {
        std::uint8_t* o = t.run.data() + t.run_size;
        unsigned e = code;
        for (std::uint8_t* q = o + length - 1; q > o; --q) {
          *q = t.suffix[e];
          e = t.prefix[e];
        }
        *o = static_cast<std::uint8_t>(e);
        t.run_size += length;
      }
    }
    ++index;
    previous = static_cast<int>(code);
    if constexpr (kPixels) {
      if (t.run_size >= kRunBuffer) {
        save();
        if (!flush_pixels()) return;
      }
    }
  }
  save();
}

}  // namespace gifstream
