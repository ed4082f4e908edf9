#include "gifstream/lzw_decoder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gifstream {

namespace {

// Pixels are handed out once a run holds this many; the run has room for far more, so that a
// stretch (whose room must hold the longest strings its codes could make, see fit) is seldom
// cut short by the buffer's end.
constexpr std::size_t kRunBuffer = std::size_t{1} << 13;
constexpr std::size_t kRunRoom = std::size_t{1} << 15;
static_assert(kRunBuffer < kRunRoom);
// The pixels handed out stay in the buffer before the run, from which long strings are copied
// (see Window): each run begins where the last one ended, until that is past kRunStartMost;
// then the last kHeld pixels are moved to the buffer's start and the run begins after them.
constexpr std::size_t kHeld = std::size_t{1} << 14;
constexpr std::size_t kRunStartMost = std::size_t{1} << 15;
static_assert(kHeld <= kRunStartMost);
// A string copied in blocks (see copy_pixels) writes up to this many bytes after its end.
constexpr std::size_t kBlock = 16;
constexpr std::size_t kCodeBatch = 1024;
constexpr std::size_t kFeedRing = 16;  // a code's first bit lies at most 9 bytes back
// A stretch of data codes is decoded without the checks of each code when it can hold this
// many.
constexpr std::uint64_t kMinStretch = 4;
// The data is decoded from a copy of at most kChunk bytes, after the bit buffer's bits (in the
// kLead bytes before it) and before kRoom bytes of room: the bits are then read from memory
// wherever a code begins, and a read may run past the data's end (see decode_stretch).
constexpr std::size_t kChunk = 1024;
constexpr std::size_t kLead = 8;
constexpr std::size_t kRoom = 16;

constexpr unsigned bit_of(LzwFaultKind kind) { return 1u << static_cast<unsigned>(kind); }

// Sizes 1 and 9 to 11 are noted as faults but still decoded; 0 and 12 or more stop the decoding
// before any code is read.
bool fatal(LzwFaultKind kind, unsigned min_code_size) {
  return kind == LzwFaultKind::kCodeBeyondTable ||
         (kind == LzwFaultKind::kMinCodeSize && !lzw_decodable_code_size(min_code_size));
}

// A table entry in one word, written with one store: its string is the prefix entry's string
// and one more pixel, the suffix; the string's length and first pixel are kept with it, so that
// nothing walks a string unless its pixels are wanted. The entries of the clear and end codes
// are 0: no string.
//   bits 0-7 first pixel, 8-15 suffix, 16-31 prefix, 32-47 length
// so that the first two bytes are a string's first two pixels when it has two (see put_string).
// Every pixel of a string is the first pixel of a string read before it or of itself, so the
// largest pixel of the strings read is the largest of their first pixels.
using Entry = std::uint64_t;
constexpr Entry kLengthOne = Entry{1} << 32;
constexpr Entry kLengthAndFirst = Entry{0xFFFF} << 32 | 0xFF;

constexpr Entry root_entry(unsigned pixel) { return kLengthOne | Entry{pixel} << 8 | pixel; }
constexpr unsigned prefix_of(Entry e) { return static_cast<unsigned>(e >> 16) & 0xFFFF; }
constexpr unsigned suffix_of(Entry e) { return static_cast<unsigned>(e >> 8) & 0xFF; }
constexpr unsigned length_of(Entry e) { return static_cast<unsigned>(e >> 32); }
constexpr unsigned first_of(Entry e) { return static_cast<unsigned>(e & 0xFF); }

// The entry that string `prefix` (entry `pe`) and the pixel `suffix` make.
constexpr Entry extended(Entry pe, unsigned prefix, unsigned suffix) {
  return ((pe + kLengthOne) & kLengthAndFirst) | Entry{suffix} << 8 | Entry{prefix} << 16;
}
static_assert(extended(root_entry(7), 7, 9) == (7 | 9 << 8 | 7 << 16 | Entry{2} << 32));
static_assert(length_of(extended(root_entry(7), 7, 9)) == 2 &&
              prefix_of(extended(root_entry(7), 7, 9)) == 7 &&
              suffix_of(extended(root_entry(7), 7, 9)) == 9 &&
              first_of(extended(root_entry(7), 7, 9)) == 7);

// A decoder that only counts keeps no suffix in the entries it makes, which is the most of the
// work of making one: it never walks a string (see LzwDecoder::overflow).
template <bool kBare>
constexpr Entry made_entry(Entry pe, unsigned prefix, unsigned suffix) {
  return extended(pe, prefix, kBare ? 0 : suffix);
}

// The code table: each entry's string, and for the longer ones where it was written last (see
// Window).
struct CodeTable {
  std::array<Entry, kLzwTableSize> entry{};  // no string (see reset); nothing else is cleared
  // One more for the entry that a full table does not make.
  std::array<std::uint32_t, kLzwTableSize + 1> at{};
};

// Where the strings of the image were written, so that a long one is copied from there rather
// than walked entry by entry. A pixel's place is the low 32 bits of its address in the run
// buffer plus `bias`, which follows the pixels when they move (see LzwDecoder::flush_pixels):
// places count the pixels written since the image began.
// Only a string of three pixels or more notes its place (put_long_string), for its own code's
// entry and for the entry that the next code makes, whose string is this one and one pixel
// more, written there too. So the entries of four pixels or more, whose prefixes are of three
// or more and were written just before they were made, all have a place, and nothing is noted
// for the short strings of a noisy image; an entry of three may have none.
struct Window {
  const std::uint8_t* oldest;  // the first pixel still held in the buffer
  std::uint32_t bias;
};

std::uint32_t place_of(const std::uint8_t* p, std::uint32_t bias) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)) + bias;
}

// Copies the n pixels (1 or more) at `from` to `o`, which is at or after from + n (or `from`
// itself), in blocks of kBlock bytes: up to kBlock - 1 bytes after o + n are written, and as
// many after from + n read. A block read may take bytes that an earlier block wrote, but only
// after the n pixels.
inline void copy_pixels(std::uint8_t* o, const std::uint8_t* from, std::size_t n) {
  std::size_t i = 0;
  do {
    std::array<std::uint8_t, kBlock> block;
    std::memcpy(block.data(), from + i, kBlock);
    std::memcpy(o + i, block.data(), kBlock);
    i += kBlock;
  } while (i < n);
}

// Writes the string of code `code`, entry `e`, `length` pixels (3 or more), at `o`, and notes
// its place for `code` and for `made`, the entry that the next code makes (see Window). A
// string of four or more whose pixels at its place before are still held is copied from there,
// all but its last two; else it is walked from its end. May write kBlock - 1 bytes after it.
[[gnu::noinline]] void put_long_string(std::uint8_t* o, Entry e, std::size_t length,
                                       std::uint64_t code, std::uint64_t made, unsigned ahead,
                                       CodeTable& table, const Window& w) {
  const std::uint32_t here = place_of(o, w.bias);
  // A string of three, which may have no place, copies a block of nothing, and then its first
  // pixel: no branch tells it from the others. The back of the others is at least length - 1:
  // the pixels there were written before o.
  const bool placed = length > 3;
  const std::size_t back = placed ? here - table.at[code] : 0;
  table.at[code] = here;
  table.at[made + ahead] = here;
  if (back > static_cast<std::size_t>(o - w.oldest)) [[unlikely]] {
    for (std::uint8_t* q = o + length - 1; q > o; --q) {
      *q = static_cast<std::uint8_t>(suffix_of(e));
      e = table.entry[prefix_of(e)];
    }
    return;
  }
  static constexpr std::array<std::uint8_t, kBlock> kNothing{};
  copy_pixels(o, placed ? o - back : kNothing.data(), length - 2);
  // The last two pixels of a string are the suffixes of its prefix and its own.
  o[0] = static_cast<std::uint8_t>(first_of(e));
  o[length - 2] = static_cast<std::uint8_t>(suffix_of(table.entry[prefix_of(e)]));
  o[length - 1] = static_cast<std::uint8_t>(suffix_of(e));
}

// Writes the string of code `code`, entry `e`, `length` pixels, at `o`, before the next code,
// which makes entry `made` (see Window), and may write up to kBlock - 1 bytes after it.
// A string of one or two pixels, as most of a noisy image's are, is one store of the entry's
// first two bytes, with no branch to guess: its first pixel and its suffix, which is its
// second pixel, or the first again (a string of one, whose next byte the next string writes
// or the run does not count). A longer string is put_long_string's.
inline void put_string(std::uint8_t* o, Entry e, std::size_t length, std::uint64_t code,
                       std::uint64_t made, unsigned ahead, CodeTable& table, const Window& w) {
  const auto two = static_cast<std::uint16_t>(e);
  std::memcpy(o, &two, 2);
  if (length > 2) [[unlikely]]
    put_long_string(o, e, length, code, made, ahead, table, w);
}

// The largest k whose codes cannot give more than `room` pixels when no entry's string is
// longer than `longest` (the i-th code of a stretch is at most longest + i pixels long; with
// `grows` 0, as no entry is made, at most longest).
// It is asked before every code outside a stretch, so the common answers take no division: all
// k fit, or not even a stretch's fewest (the last pixels of an image, a small image).
std::uint64_t fit(std::uint64_t k, std::uint64_t longest, std::uint64_t room, std::uint64_t grows) {
  const auto most = [=](std::uint64_t n) { return n * longest + grows * n * (n + 1) / 2; };
  if (most(k) <= room) return k;
  if (most(kMinStretch) > room) return 0;
  while (k > 0 && most(k) > room) k = room / (longest + grows * (k + 2) / 2);
  return k;
}

// The largest first pixel of the strings of entries [0, n).
unsigned largest_first(const Entry* e, std::size_t n) {
  unsigned max = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // The largest byte of each position of two entries, of which bytes 0 and 8 are first pixels.
  __m128i bytes = _mm_setzero_si128(), bytes2 = bytes;
  for (; i + 4 <= n; i += 4) {
    bytes = _mm_max_epu8(bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + i)));
    bytes2 = _mm_max_epu8(bytes2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + i + 2)));
  }
  alignas(16) std::array<std::uint8_t, 16> b;
  _mm_store_si128(reinterpret_cast<__m128i*>(b.data()), _mm_max_epu8(bytes, bytes2));
  max = std::max(b[0], b[8]);
#endif
  for (; i < n; ++i) max = std::max(max, first_of(e[i]));
  return max;
}

// The largest of n pixels.
unsigned largest_pixel(const std::uint8_t* p, std::size_t n) {
  std::uint8_t max = 0;
  for (std::size_t i = 0; i < n; ++i) max = std::max(max, p[i]);
  return max;
}

// The state of the decoding loop that a stretch of data codes carries on.
struct Stretch {
  const std::uint8_t* p;
  std::uint64_t bits;
  unsigned count;
  unsigned next;
  unsigned previous;
  std::uint64_t pixels;  // the stretch's
  unsigned max;          // the largest pixel of the stretch's strings
};

// A stretch reads its first code from memory at bit first_bit of the byte at first_byte, and
// hands the bits after its last code back to the bit buffer (bit `at` of the byte at q on).
const std::uint8_t* first_byte(const Stretch& s) { return s.p - (s.count + 7) / 8; }
unsigned first_bit(const Stretch& s) { return (8 - s.count % 8) % 8; }
void resume(Stretch& s, const std::uint8_t* q, unsigned at) {
  q += at / 8;
  at %= 8;
  s.p = q + (at > 0);
  s.count = at > 0 ? 8 - at : 0;
  s.bits = at > 0 ? *q >> at : 0;
}

// Decodes up to `limit` data codes of W bits, each after a data code, and stops before any
// other code: the clear or end code, or a code beyond the table. The caller chose the limit so
// that nothing else needs a check: the codes' bits are all in the data, the table neither
// fills nor reaches the next width, and the strings stay within the image's pixels and the
// room at `run` and `out`. The buffer's bits must be the last ones of the bytes before s.p
// (see decode): the codes are read from memory, eight of them (W bytes) at a time, and the
// reads may go up to kRoom bytes past the data. Returns the codes decoded. A function of its
// own for each width, so that the shifts and the mask are constants and all of its state fits
// the registers.
template <bool kPixels, bool kCodes, unsigned W>
[[gnu::noinline]] unsigned decode_stretch(Stretch& s, unsigned limit, CodeTable& codes,
                                          std::uint8_t* run, const Window& window, LzwCode* out) {
  Entry* const table = codes.entry.data();
  constexpr unsigned kMask = (1u << W) - 1;
  constexpr bool kBare = !kPixels && !kCodes;  // see made_entry
  // The second four codes of eight: their byte and bit.
  constexpr unsigned kHalfByte = 4 * W / 8, kHalfBit = 4 * W % 8;
  auto load = [](const std::uint8_t* at) {
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    return w;
  };
  // The next code's first bit: bit `o` of the byte at q.
  const std::uint8_t* q = first_byte(s);
  const unsigned o = first_bit(s);
  // Codes and entry numbers are 64 bits wide here, so that indexing needs no widening.
  std::uint64_t next = s.next;
  std::uint64_t previous = s.previous;
  Entry pe = table[previous];
  std::uint64_t pixels = 0;
  const std::uint64_t stop = next + limit;
  std::uint64_t low = 0, high = 0;  // the bits of codes 0-3 and 4-7 of eight
  unsigned taken = 0;               // of the eight, before a code that stops
  // The J-th code of eight: a data code, or false with the J codes before it taken.
  auto step = [&]<unsigned J>() {
    const std::uint64_t code = ((J < 4 ? low : high) >> (J % 4 * W)) & kMask;
    // The entries hold no string from the next one on (see reset), nor at the clear and end
    // codes: one test finds a code that makes its own entry, and the codes that stop.
    Entry e = table[code];
    if (e == 0) [[unlikely]] {
      if (code != next + J) {
        taken = J;
        return false;
      }
      e = made_entry<kBare>(pe, static_cast<unsigned>(previous), first_of(pe));  // its own
    }
    const std::uint64_t length = e >> 32;
    const std::uint64_t first = e & 0xFF;  // the suffix of the entry made
    table[next + J] =
        ((pe + kLengthOne) & kLengthAndFirst) | (kBare ? 0 : first << 8) | previous << 16;
    if constexpr (kCodes) {
      *out++ = {static_cast<std::uint16_t>(code), static_cast<std::uint16_t>(next + J),
                static_cast<std::uint8_t>(W), static_cast<std::uint8_t>(first),
                static_cast<std::uint16_t>(length)};
    }
    if constexpr (kPixels) {
      put_string(run, e, length, code, next, J + 1, codes, window);
      run += length;
    } else {
      pixels += length;
    }
    pe = e;
    previous = code;
    return true;
  };
  auto eight = [&]<unsigned... J>(std::integer_sequence<unsigned, J...>) {
    return (step.template operator()<J>() && ...);
  };
  std::uint8_t* const start = run;
  unsigned at = o;  // the bit of the code after those taken, from q
  for (std::uint64_t groups = (stop - next) / 8; groups > 0; --groups) {
    low = load(q) >> o;
    high = load(q + kHalfByte) >> kHalfBit >> o;
    if (!eight(std::make_integer_sequence<unsigned, 8>())) {
      next += taken;
      at += taken * W;
      goto done;
    }
    q += W;
    next += 8;
  }
  while (next != stop) {
    low = load(q + at / 8) >> (at % 8);
    if (!step.template operator()<0>()) break;
    at += W;
    ++next;
  }
done:
  resume(s, q, at);
  // The largest pixel, once for the stretch, of the first pixels of its strings, which each
  // entry made after the first holds for the string before its own (the last one's is pe's).
  // Pixels written are looked at once a run (see LzwDecoder::flush_pixels).
  const auto n = static_cast<unsigned>(next - s.next);
  unsigned max = 0;
  if constexpr (kPixels) {
    pixels = static_cast<std::uint64_t>(run - start);
  } else if (n > 0) {
    max = std::max(largest_first(table + s.next + 1, n - 1), first_of(pe));
  }
  s.next = static_cast<unsigned>(next);
  s.previous = static_cast<unsigned>(previous);
  s.pixels = pixels;
  s.max = max;
  return n;
}

// Decodes up to `limit` data codes while the table is full (a deferred clear): the codes are 12
// bits wide and make no entry, so each is one look-up. Stops before a code without a string
// (the clear and end codes, a pixel code beyond 255). The caller chose the limit as for
// decode_stretch; s.next stays.
template <bool kPixels, bool kCodes>
unsigned decode_full(Stretch& s, unsigned limit, CodeTable& codes, std::uint8_t* run,
                     const Window& window, LzwCode* out) {
  const Entry* const table = codes.entry.data();
  const std::uint8_t* const q = first_byte(s);
  unsigned at = first_bit(s);
  std::uint8_t* const start = run;
  std::uint64_t pixels = 0;
  unsigned max = 0;
  unsigned n = 0;
  for (; n < limit; ++n, at += kLzwMaxCodeBits) {
    std::uint32_t w;
    std::memcpy(&w, q + at / 8, 4);
    const unsigned code = (w >> (at % 8)) & (kLzwTableSize - 1);
    const Entry e = table[code];
    if (e == 0) break;
    const unsigned length = length_of(e);
    const unsigned first = first_of(e);
    if constexpr (kCodes)
      *out++ = {static_cast<std::uint16_t>(code), static_cast<std::uint16_t>(kLzwTableSize),
                static_cast<std::uint8_t>(kLzwMaxCodeBits), static_cast<std::uint8_t>(first),
                static_cast<std::uint16_t>(length)};
    if constexpr (kPixels) {
      put_string(run, e, length, code, kLzwTableSize, 0, codes, window);
      run += length;
    } else {
      pixels += length;
    }
    max = std::max(max, first);
    s.previous = code;
  }
  resume(s, q, at);
  s.pixels = kPixels ? static_cast<std::uint64_t>(run - start) : pixels;
  s.max = max;
  return n;
}

// The stretch of `width`-bit codes (2 to 12).
template <bool kPixels, bool kCodes>
unsigned decode_stretch(Stretch& s, unsigned limit, unsigned width, CodeTable& codes,
                        std::uint8_t* run, const Window& w, LzwCode* out) {
  using Decode =
      unsigned (*)(Stretch&, unsigned, CodeTable&, std::uint8_t*, const Window&, LzwCode*);
  static constexpr Decode kByWidth[] = {
      decode_stretch<kPixels, kCodes, 2>,  decode_stretch<kPixels, kCodes, 3>,
      decode_stretch<kPixels, kCodes, 4>,  decode_stretch<kPixels, kCodes, 5>,
      decode_stretch<kPixels, kCodes, 6>,  decode_stretch<kPixels, kCodes, 7>,
      decode_stretch<kPixels, kCodes, 8>,  decode_stretch<kPixels, kCodes, 9>,
      decode_stretch<kPixels, kCodes, 10>, decode_stretch<kPixels, kCodes, 11>,
      decode_stretch<kPixels, kCodes, 12>};
  return kByWidth[width - 2](s, limit, codes, run, w, out);
}

}  // namespace

struct LzwDecoder::Tables {
  CodeTable code;
  // Pixels handed out, then the run from run_start: room for a run, one string, and the bytes
  // that put_string may write after it.
  std::array<std::uint8_t, kRunStartMost + kRunRoom + kLzwTableSize + kBlock> run;
  std::size_t run_start = 0;
  std::size_t held = 0;  // the pixels handed out that are still before run_start
  std::size_t run_size = 0;
  Window window{};
  std::array<LzwCode, kCodeBatch> codes;
  std::size_t code_count = 0;
  std::array<Feed, kFeedRing> feeds;
  std::array<std::uint8_t, kLead + kChunk + kRoom> copy;  // see kChunk
};

LzwDecoder::LzwDecoder(unsigned min_code_size, std::uint64_t pixel_count, LzwPixelSink* pixels,
                       LzwCodeSink* codes)
    : pixel_sink_(pixels), code_sink_(codes), t_(new Tables) {
  reset(min_code_size, pixel_count);
}

LzwDecoder::~LzwDecoder() = default;

void LzwDecoder::reset(unsigned min_code_size, std::uint64_t pixel_count) {
  // An image of a smaller code size made strings of entries that are pixels at a larger one.
  Entry* const table = t_->code.entry.data();
  for (unsigned c = roots_written_from_; c < 256; ++c) table[c] = root_entry(c);
  // The entries from the clear code on hold no string (0) but those made since the last clear
  // (decode_stretch relies on it): the strings the last image left are wiped.
  if (next_entry_ > 256) std::fill(table + 256, table + next_entry_, 0);
  roots_written_from_ = 256;
  if (lzw_decodable_code_size(min_code_size) && lzw_clear_code(min_code_size) < 256) {
    roots_written_from_ = lzw_clear_code(min_code_size);
    std::fill(table + roots_written_from_, table + 256, 0);
  }
  min_code_size_ = min_code_size;
  pixel_count_ = pixel_count;
  state_ = LzwState::kDecoding;
  bit_buffer_ = 0;
  bit_count_ = 0;
  width_ = min_code_size + 1;
  next_entry_ = lzw_decodable_code_size(min_code_size) ? lzw_end_code(min_code_size) + 1 : 0;
  previous_ = -1;
  longest_ = 1;
  pixels_ = 0;
  max_index_ = -1;
  code_index_ = 0;
  bytes_fed_ = 0;
  end_offset_ = 0;
  padding_bits_ = padding_value_ = 0;
  feed_count_ = 0;
  fault_count_ = 0;
  fault_seen_ = 0;
  t_->run_start = 0;
  t_->held = 0;
  t_->run_size = 0;
  t_->window = {t_->run.data(), 0u - place_of(t_->run.data(), 0)};  // the first pixel's is 0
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
    // With feeds at data offsets 0 and 10 placed at 100 and 111, offset 9 gives 109 and offset 12
    // gives 113. An offset at the end of the data gives the position just past the newest feed.
    if (f.data_offset <= data_offset) return f.position + (data_offset - f.data_offset);
  }
  return data_offset;
}

void LzwDecoder::note(LzwFaultKind kind, std::uint64_t data_offset, unsigned bit,
                      std::uint16_t code, std::uint64_t amount) {
  // One fault per kind is what keeps faults_, with its kLzwFaultKinds slots, from overflowing.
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

// Both feed() and finish() call this first, so an undecodable size has already set kFailed before
// decode() could shift by it or index the table with it.
void LzwDecoder::check_code_size() {
  if (code_size_noted_) return;
  code_size_noted_ = true;
  if (min_code_size_ < kLzwMinCodeSizeLow || min_code_size_ > kLzwMinCodeSizeHigh)
    note(LzwFaultKind::kMinCodeSize, 0, 0, 0, min_code_size_);
}

int LzwDecoder::max_index() const {
  if (!pixel_sink_ || t_->run_size == 0) return max_index_;
  return std::max(max_index_,
                  static_cast<int>(largest_pixel(t_->run.data() + t_->run_start, t_->run_size)));
}

bool LzwDecoder::flush_pixels() {
  Tables& t = *t_;
  std::uint8_t* const run = t.run.data() + t.run_start;
  const std::size_t n = t.run_size;
  if (n == 0) return true;
  max_index_ = std::max(max_index_, static_cast<int>(largest_pixel(run, n)));
  const bool more = pixel_sink_->pixels({run, n});
  // The next run begins after this one, which stays for the copies (see Window).
  t.run_size = 0;
  t.run_start += n;
  t.held += n;
  if (t.run_start > kRunStartMost) {
    const std::size_t keep = std::min(t.held, kHeld);
    const std::size_t by = t.run_start - keep;
    std::memmove(t.run.data(), t.run.data() + by, keep);
    t.run_start = t.held = keep;
    t.window.bias += static_cast<std::uint32_t>(by);  // the pixels keep their places
  }
  t.window.oldest = t.run.data() + t.run_start - t.held;
  // Places are 32 bits: long before they would wrap, the last ones move back to small numbers
  // and the older ones to 0, which is too far back for a copy.
  constexpr std::uint32_t kRebaseAt = std::uint32_t{1} << 31;
  constexpr std::uint32_t kRebaseTo = std::uint32_t{1} << 20;
  static_assert(kRebaseTo > kRunStartMost + kRunRoom + kLzwTableSize);
  const std::uint32_t next = place_of(t.run.data() + t.run_start, t.window.bias);
  if (next >= kRebaseAt) {
    const std::uint32_t by = next - kRebaseTo;
    for (std::uint32_t& a : t.code.at) a = a > by ? a - by : 0;
    t.window.bias -= by;
  }
  if (more) return true;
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
  const std::uint64_t fed = bytes_fed_;
  for (std::size_t at = 0; at < data.size() && state_ == LzwState::kDecoding; at += kChunk) {
    const std::uint8_t* p = data.data() + at;
    const std::uint8_t* end = p + std::min(kChunk, data.size() - at);
    bytes_fed_ = fed + at;
    if (pixel_sink_ && code_sink_)
      decode<true, true>(p, end);
    else if (pixel_sink_)
      decode<true, false>(p, end);
    else if (code_sink_)
      decode<false, true>(p, end);
    else
      decode<false, false>(p, end);
  }
  bytes_fed_ = fed + data.size();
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
    // Codes fill bytes from the lowest bit up, so the rest of the last code's byte is at the
    // bottom of the buffer. With 11 bits left, 3 are padding and the other 8 are one extra byte,
    // which end_offset_ leaves out.
    padding_value_ = static_cast<unsigned>(bit_buffer_ & ((1u << padding_bits_) - 1));
    end_offset_ = bytes_fed_ - bit_count_ / 8;
    note(LzwFaultKind::kNoEndCode, bytes_fed_, 0, 0, 0);
    if (pixels_ < pixel_count_) note(LzwFaultKind::kTooFewPixels, bytes_fed_, 0, 0, pixels_);
  }
  // These two amounts keep growing after the fault is noted, so they are filled in here.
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
    // Its pixels after the first are first pixels of strings read before it, which the largest
    // pixel has seen: the first of them is the image's, and only that counts.
    max_index_ = std::max<int>(max_index_, static_cast<int>(first_of(t_->code.entry[code])));
    if (pixel_sink_) {
      // Walk the string from its end; the first `room` pixels are the image's.
      std::array<std::uint8_t, kLzwTableSize> s;
      Entry e = t_->code.entry[code];
      for (unsigned i = length; i-- > 0;) {
        s[i] = static_cast<std::uint8_t>(suffix_of(e));
        e = t_->code.entry[prefix_of(e)];
      }
      std::memcpy(t_->run.data() + t_->run_start + t_->run_size, s.data(), room);
      t_->run_size += room;
    }
  }
  pixels_ += length;
}

template <bool kPixels, bool kCodes>
void LzwDecoder::decode(const std::uint8_t* p, const std::uint8_t* end) {
  Tables& t = *t_;
  Entry* const table = t.code.entry.data();
  const unsigned clear = lzw_clear_code(min_code_size_);
  const unsigned end_code = clear + 1;
  const unsigned roots = std::min(clear, 256u);  // pixel codes beyond 255 have no pixel
  std::uint64_t bits = bit_buffer_;
  unsigned count = bit_count_;
  unsigned width = width_;
  unsigned mask = (1u << width) - 1;
  unsigned next = next_entry_;
  int previous = previous_;
  unsigned longest = longest_;
  std::uint64_t pixels = pixels_;
  int max_index = max_index_;
  std::uint64_t index = code_index_;
  {
    // The copy: the buffer's bits end where the data begins (see kChunk).
    const auto n = static_cast<std::size_t>(end - p);
    std::uint8_t* const copy = t.copy.data();
    const std::uint64_t lead = count == 0 ? 0 : bits << (64 - count);
    std::memcpy(copy, &lead, kLead);
    std::memcpy(copy + kLead, p, n);
    std::memset(copy + kLead + n, 0, kRoom);
    p = copy + kLead;
    end = p + n;
  }
  const std::uint8_t* const begin = p;
  const std::uint64_t image = pixel_count_;

  auto save = [&] {
    bit_buffer_ = bits;
    bit_count_ = count;
    width_ = width;
    next_entry_ = next;
    previous_ = previous;
    longest_ = longest;
    pixels_ = pixels;
    max_index_ = max_index;
    code_index_ = index;
  };
  // The bit offset, into the data, of the next bit not yet taken from the buffer.
  auto taken = [&] { return (bytes_fed_ + static_cast<std::uint64_t>(p - begin)) * 8 - count; };

  for (;;) {
    // Data codes in stretches that no check of a single code can stop: see decode_stretch.
    // A full table (once noted) makes no entries: its codes need no more checks than those.
    const bool full = next == kLzwTableSize && (fault_seen_ & bit_of(LzwFaultKind::kFullTableKept));
    if (previous >= 0 && ((next < mask && clear <= 256) || full)) {
      const auto ahead = static_cast<std::uint64_t>(end - p);
      // The codes whose bits are all at hand.
      std::uint64_t k = (8 * ahead + count) / width;
      if (!full) k = std::min<std::uint64_t>(k, mask - next);
      if constexpr (kCodes) k = std::min<std::uint64_t>(k, kCodeBatch - t.code_count);
      // With no entry made, no code is longer than the longest.
      const std::uint64_t grows = full ? 0 : 1;
      k = fit(k, longest, pixels < image ? image - pixels : 0, grows);
      if constexpr (kPixels) k = fit(k, longest, kRunRoom + kLzwTableSize - t.run_size, grows);
      if (k >= kMinStretch) {
        const unsigned lead = length_of(table[previous]) + 1;  // the first entry made
        Stretch s{p, bits, count, next, static_cast<unsigned>(previous), 0, 0};
        std::uint8_t* const run = t.run.data() + t.run_start + t.run_size;
        LzwCode* const out = t.codes.data() + t.code_count;
        const auto limit = static_cast<unsigned>(k);
        const unsigned n =
            full ? decode_full<kPixels, kCodes>(s, limit, t.code, run, t.window, out)
                 : decode_stretch<kPixels, kCodes>(s, limit, width, t.code, run, t.window, out);
        bits = s.bits;
        count = s.count;
        p = s.p;
        if (n > 0) {
          next = s.next;
          previous = static_cast<int>(s.previous);
          pixels += s.pixels;
          max_index = std::max(max_index, static_cast<int>(s.max));
          index += n;
          // No code of the stretch is longer than its pixels less one for each other code.
          if (!full) longest = std::max({longest, lead, static_cast<unsigned>(s.pixels - n + 2)});
          if constexpr (kPixels) t.run_size += s.pixels;
          if constexpr (kCodes) t.code_count += n;
        }
        if constexpr (kPixels) {
          if (t.run_size >= kRunBuffer) {
            save();
            if (!flush_pixels()) return;
            max_index = max_index_;
          }
        }
        if (n == k) continue;  // else the code at hand is one for the checks below
      }
    }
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
          std::fill(table + end_code + 1, table + next, 0);  // no string beyond the end code
          next = end_code + 1;
          width = min_code_size_ + 1;
          mask = (1u << width) - 1;
          previous = -1;
          longest = 1;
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
        const Entry pe = table[prev];
        const unsigned suffix = first_of(code < next ? table[code] : pe);
        const Entry made = made_entry < !kPixels && !kCodes > (pe, prev, suffix);
        table[next] = made;
        longest = std::max(longest, length_of(made));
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
    const Entry e = table[code];
    const unsigned length = length_of(e);
    if constexpr (kCodes)
      t.codes[t.code_count++] = {
          static_cast<std::uint16_t>(code), static_cast<std::uint16_t>(next_before),
          static_cast<std::uint8_t>(code_width), static_cast<std::uint8_t>(first_of(e)),
          static_cast<std::uint16_t>(length)};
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
      max_index = std::max(max_index, static_cast<int>(first_of(e)));
      if constexpr (kPixels) {
        std::uint8_t* const o = t.run.data() + t.run_start + t.run_size;
        put_string(o, e, length, code, next, 0, t.code, t.window);
        t.run_size += length;
      }
    }
    ++index;
    previous = static_cast<int>(code);
    if constexpr (kPixels) {
      if (t.run_size >= kRunBuffer) {
        save();
        if (!flush_pixels()) return;
        max_index = max_index_;
      }
    }
  }
  save();
}

}  // namespace gifstream
