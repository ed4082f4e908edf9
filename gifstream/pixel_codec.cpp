/*
 * Turns palette-index pixels into variable-width LZW codes, packed low bit first into
 * length-prefixed sub-blocks, and reads such sub-blocks back. One string table serves both
 * directions: the encoder looks pairs up in its hash, while the analyser keeps the hash only when
 * it has a listener. The encoder needs begin(), then lines ahead of their pixels, put() in pieces
 * of any length, and finish(); the analyser needs begin(), put_block() for each sub-block in
 * order, and finish(). The analyser holds a code back until what follows shows whether a greedy
 * encoder would have stopped there.
 */
#include "gifstream/pixel_codec.h"

#include <algorithm>

namespace gifstream {

// All arrays get their full size here, so later calls never allocate and a pointer into one stays
// valid, which scan() relies on.
CodeTable::CodeTable()
    : slots_(kSlots, kEmpty),
      prefix_(kMaxCodes),
      length_(kMaxCodes),
      last_(kMaxCodes),
      first_(kMaxCodes),
      max_(kMaxCodes),
      canonical_(kMaxCodes) {}

// Restarts the table for a code size: size 2 gives clear code 4, end code 5 and first free code 6.
// Old entries from next_ up are left in place, as is_live() rejects them and add() overwrites
// them.
void CodeTable::reset(unsigned code_size, bool hashed) {
  clear_ = 1u << code_size;
  next_ = clear_ + 2;
  if (hashed) std::fill(slots_.begin(), slots_.end(), kEmpty);
  // add() writes only above the end code, so single-pixel entries need making again only when the
  // code size changes.
  if (roots_ == clear_) return;  // the roots stay as they were made
  roots_ = clear_;
  for (unsigned c = 0; c < clear_; ++c) {
    prefix_[c] = static_cast<std::uint16_t>(kNoCode);
    length_[c] = 1;
    last_[c] = first_[c] = max_[c] = static_cast<std::uint8_t>(c);
    canonical_[c] = 1;
  }
}

// Appends one code by extending its prefix's stored facts by one pixel, so the prefix must be
// complete already. Without hashing, slots_ and canonical_ are not updated, and find() and
// canonical() mean nothing for the new code.
[[gnu::always_inline]] inline bool CodeTable::add(unsigned prefix, unsigned pixel, bool hashed) {
  const unsigned n = next_++;
  prefix_[n] = static_cast<std::uint16_t>(prefix);
  last_[n] = static_cast<std::uint8_t>(pixel);
  first_[n] = first_[prefix];
  max_[n] = std::max(max_[prefix], static_cast<std::uint8_t>(pixel));
  length_[n] = static_cast<std::uint16_t>(length_[prefix] + 1);
  if (!hashed) return false;
  // A pair made twice (after a code that was not the longest match) keeps its first code.
  const std::uint32_t key = (prefix << 8) | pixel;
  bool taken = false;
  // The key takes 20 bits and the code 12, filling a slot exactly. Prefix 6 with pixel 1 gives key
  // 0x601 and starts probing at slot 64 ^ 6 = 70.
  std::uint32_t h = slot_of(key);
  for (; slots_[h] != kEmpty; h = (h + 1) & (kSlots - 1)) {
    if ((slots_[h] >> 12) == key) {
      taken = true;
      break;
    }
  }
  if (!taken) slots_[h] = key << 12 | n;
  // A walk from the first pixel reaches this code only if its pair leads here and the walk reaches
  // its prefix, so one duplicate makes all codes built on it non-canonical too.
  canonical_[n] = static_cast<std::uint8_t>(!taken && canonical_[prefix] != 0);
  return taken;
}

// The slot holds good only while nothing was added or reset since find() gave it. The pair is
// known to be new, so canonical_ simply follows the prefix.
void CodeTable::add_at(std::uint32_t slot, unsigned prefix, unsigned pixel) {
  const unsigned n = next_++;
  prefix_[n] = static_cast<std::uint16_t>(prefix);
  last_[n] = static_cast<std::uint8_t>(pixel);
  first_[n] = first_[prefix];
  max_[n] = std::max(max_[prefix], static_cast<std::uint8_t>(pixel));
  length_[n] = static_cast<std::uint16_t>(length_[prefix] + 1);
  slots_[slot] = ((prefix << 8) | pixel) << 12 | n;
  canonical_[n] = canonical_[prefix];
}

// Prefix links run from last pixel to first, so the output is filled from its end backwards.
void CodeTable::expand(unsigned code, std::uint8_t* out) const {
  for (unsigned i = length_[code]; i-- > 0;) {
    out[i] = last_[code];
    code = prefix_[code];
  }
}

// Counts the rows of the first three passes and takes them off n in turn. For height 10 the passes
// hold 2, 1, 2 and 5 rows, so n = 3 is the first row of pass three, row 2, and n = 5 is row 1.
// Expects n below height.
std::uint32_t interlaced_row(std::uint32_t n, std::uint32_t height) {
  const std::uint32_t pass1 = (height + 7) / 8, pass2 = (height + 3) / 8, pass3 = (height + 1) / 4;
  if (n < pass1) return n * 8;
  n -= pass1;
  if (n < pass2) return n * 8 + 4;
  n -= pass2;
  if (n < pass3) return n * 4 + 2;
  return (n - pass3) * 2 + 1;
}

// ---------------------------------------------------------------------------------------------

void PixelEncoder::begin(unsigned code_size, bool listed_clears) {
  code_size_ = code_size;
  table_.reset(code_size);
  width_ = code_size + 1;
  decoder_next_ = table_.next();
  fresh_ = true;
  listed_clears_ = listed_clears;
  clear_due_ = false;
  cur_ = kNoCode;
  target_length_ = matched_ = 0;
  chain_.assign(kMaxCodes, 0);
  // Lines queued before begin() are lost here; add them after it.
  lines_.clear();
  block_lines_.clear();
  pos_ = 0;
  bits_ = 0;
  bit_count_ = 0;
  block_fill_ = 0;
  block_size_ = 255;
  block_index_ = 0;
  write_failed_ = false;
  no_end_ = false;
  pad_ = 0;
  tail_.clear();
  diverged_ = false;
  diverged_at_ = 0;
  // With listed clears even the first clear comes from a line, at pixel 0.
  if (!listed_clears) emit(table_.clear_code());
}

// Appends a code above the bits still waiting, writes out whole bytes, then moves the width on. At
// most 7 bits wait between calls.
[[gnu::always_inline]] inline void PixelEncoder::emit(unsigned code) {
  bits_ |= std::uint64_t{code} << bit_count_;
  bit_count_ += width_;
  while (bit_count_ >= 8) {
    put_byte(static_cast<std::uint8_t>(bits_));
    bits_ >>= 8;
    bit_count_ -= 8;
  }
  // The decoder's step on reading this code, which fixes the width of the next.
  const unsigned clear = table_.clear_code();
  // The table restarts at the moment the clear is written, at the old width; the next code already
  // uses the starting width.
  if (code == clear) {
    table_.reset(code_size_);
    width_ = code_size_ + 1;
    decoder_next_ = table_.next();
    fresh_ = true;
    return;
  }
  if (code == clear + 1) return;
  // The first data code after a clear makes no entry in a decoder, having no code before it, so
  // the count stays.
  if (fresh_) {
    fresh_ = false;
    return;
  }
  // A decoder's table runs one entry behind the encoder's, so the width follows this count and not
  // table_.next(). With code size 2 it starts at 6, the third data code brings it to 8, and the
  // fourth is written in 4 bits. At 12 bits the width stays.
  if (decoder_next_ < kMaxCodes) {
    ++decoder_next_;
    if (decoder_next_ == (1u << width_) && width_ < kMaxCodeWidth) ++width_;
  }
}

void PixelEncoder::put_byte(std::uint8_t b) {
  // A line may come after the first byte of its sub-block: the initial clear is written early.
  while (!block_lines_.empty() && block_lines_.front().block <= block_index_) {
    block_size_ = block_lines_.front().size;
    block_lines_.pop_front();
  }
  // Byte 0 is kept for the count, so data start at index 1.
  block_[++block_fill_] = b;
  if (block_fill_ >= block_size_) flush_block();
}

// An empty block is skipped, since a zero count would read as the terminator. A failed write is
// remembered, and the buffer is emptied all the same so that later bytes still fit.
bool PixelEncoder::flush_block() {
  if (block_fill_ == 0) return true;
  block_[0] = static_cast<std::uint8_t>(block_fill_);
  if (!out_.write({block_.data(), std::size_t{block_fill_} + 1})) write_failed_ = true;
  block_fill_ = 0;
  ++block_index_;
  return !write_failed_;
}

// Gives up the remaining lines and ending details and returns to greedy coding. cur_ is kept,
// because the part matched so far is a code in its own right. Only the first position is recorded.
void PixelEncoder::diverge() {
  if (!diverged_) {
    diverged_ = true;
    diverged_at_ = pos_;
  }
  lines_.clear();
  block_lines_.clear();
  block_size_ = 255;
  no_end_ = false;
  pad_ = 0;
  tail_.clear();
  if (listed_clears_) {
    listed_clears_ = false;
    clear_due_ = true;  // a fresh table, as the default policy has at its start
  }
  target_length_ = 0;
}

// Writes the current code and makes the entry it leads to with the next pixel. That pair may exist
// already when a line cut the code short, hence add() and not add_at().
void PixelEncoder::end_code(unsigned next_pixel, bool has_next) {
  emit(cur_);
  if (table_.full()) {
    // The clear is only marked here and written when another code starts, so an image that ends on
    // a full table gets no trailing clear.
    if (!listed_clears_) clear_due_ = true;
  } else if (has_next) {
    table_.add(cur_, next_pixel);
  }
  cur_ = kNoCode;
  target_length_ = 0;
}

// Starts a code at pos_: first the clears due there, then a code a line asks for, or else the
// single pixel.
void PixelEncoder::start_code(unsigned pixel) {
  if (!lines_.empty() && lines_.front().at < pos_) diverge();  // a line its pixels passed by
  bool cleared = false;
  while (!lines_.empty() && lines_.front().at == pos_ && lines_.front().kind == CodeLine::kClear) {
    emit(table_.clear_code());
    lines_.pop_front();
    cleared = true;
  }
  // A listed clear at this place also serves for one that was due, so the two are not both
  // written.
  if (clear_due_ && !cleared) emit(table_.clear_code());
  clear_due_ = false;
  if (!lines_.empty() && lines_.front().at == pos_) {
    const unsigned code = lines_.front().code;
    lines_.pop_front();
    // The line is followed only if its code exists now and begins with this pixel; is_live() comes
    // first because the other lookups would read stale entries.
    if (table_.is_live(code) && table_.first(code) == pixel) {
      target_length_ = table_.length(code);
      // Prefix links give the codes last to first, so the chain is filled from the back; chain_[0]
      // is then the pixel's own code.
      for (unsigned i = target_length_, c = code; i-- > 0; c = table_.prefix(c))
        chain_[i] = static_cast<std::uint16_t>(c);
      matched_ = 1;
      cur_ = chain_[0];
      ++pos_;
      return;
    }
    // If this makes a clear due, it waits until the code begun below has ended.
    diverge();
  }
  cur_ = pixel;
  ++pos_;
}

// Takes pixels in pieces of any length, since an unfinished match stays in cur_ between calls. A
// fast loop handles plain greedy stretches; the general step below handles lines, forced codes and
// clears.
bool PixelEncoder::put(std::span<const std::uint8_t> pixels) {
  const std::size_t n = pixels.size();
  std::size_t i = 0;
  while (i < n) {
    // The greedy run up to the next line's place: one look at the pair per pixel, and the slot
    // it found empty takes the new entry.
    const std::uint64_t line_at = lines_.empty() ? ~std::uint64_t{0} : lines_.front().at;
    if (cur_ != kNoCode && target_length_ == 0 && !clear_due_ && line_at > pos_) {
      // The run stops at the line's pixel, where the code must end even if it could grow.
      const std::size_t stop =
          line_at - pos_ < n - i ? i + static_cast<std::size_t>(line_at - pos_) : n;
      unsigned cur = cur_;
      std::size_t j = i;
      while (j < stop) {
        const unsigned k = pixels[j];
        std::uint32_t slot = 0;
        const unsigned c = table_.find(cur, k, slot);
        if (c != kNoCode) {
          cur = c;
          ++j;
          continue;
        }
        // Writing a data code does not touch the table, so the slot found just before is still
        // right for add_at().
        emit(cur);
        if (!table_.full()) {
          table_.add_at(slot, cur, k);
        } else if (!listed_clears_) {
          clear_due_ = true;  // the general step clears before the code that k begins
          cur = kNoCode;
          break;
        }
        cur = k;
        ++j;
      }
      // After a break for a clear, pixel k is not counted: the general step reads it again and
      // starts a code with it.
      pos_ += j - i;
      i = j;
      cur_ = cur;
      if (i == n) break;
    }
    const std::uint8_t k = pixels[i++];
    if (cur_ != kNoCode) {
      const bool line_here = !lines_.empty() && lines_.front().at <= pos_;
      // A forced code grows along its chain without lookups and ends once its length is reached,
      // even when a longer match exists. A line falling inside it counts as a mismatch.
      if (target_length_ > 0) {
        if (matched_ < target_length_) {
          if (!line_here && table_.last(chain_[matched_]) == k) {
            cur_ = chain_[matched_++];
            ++pos_;
            continue;
          }
          diverge();  // the pixels are no longer the code's: what matched is a code too
        }
      } else if (!line_here) {
        const unsigned c = table_.find(cur_, k);
        if (c != kNoCode) {
          cur_ = c;
          ++pos_;
          continue;
        }
      }
      end_code(k, true);
    }
    start_code(k);
  }
  return !write_failed_;
}

// Ends the open code, writes clears listed after the last pixel, then the end code, padding and
// tail. A forced code cut off by the end of the pixels, or any line left over, first drops the
// listed ending.
bool PixelEncoder::finish() {
  if (cur_ != kNoCode) {
    if (target_length_ > 0 && matched_ < target_length_) diverge();
    end_code(0, false);
  }
  while (!lines_.empty() && lines_.front().at == pos_ && lines_.front().kind == CodeLine::kClear) {
    emit(table_.clear_code());
    lines_.pop_front();
  }
  if (!lines_.empty()) diverge();  // lines for pixels the image does not have
  if (!no_end_) emit(table_.end_code());
  if (bit_count_ > 0) {
    // The padding sits above the bits in use: with 3 bits waiting, a pad of 1 sets bit 3. When the
    // last code ends on a byte boundary no pad is written.
    put_byte(static_cast<std::uint8_t>(bits_ | (std::uint64_t{pad_} << bit_count_)));
    bits_ = 0;
    bit_count_ = 0;
  }
  for (const std::uint8_t b : tail_) put_byte(b);
  flush_block();
  return !write_failed_;
}

// ---------------------------------------------------------------------------------------------

std::string_view fault_text(StreamFault fault) {
  // The texts are literals, so the view stays valid. With no default case, a compiler can warn
  // when a new fault has no text.
  switch (fault) {
    case StreamFault::kNone:
      return "decodes cleanly";
    case StreamFault::kBadCode:
      return "a code its table does not hold";
    case StreamFault::kTooManyPixels:
      return "more pixels than the image has";
    case StreamFault::kTooFewPixels:
      return "fewer pixels than the image has";
    case StreamFault::kNoEnd:
      return "the data end before the last pixel";
    case StreamFault::kCodeSize:
      return "an LZW minimum code size outside 2 to 8";
    case StreamFault::kIndexBeyondTable:
      return "pixels beyond its color table";
  }
  return "";
}

void StreamAnalyser::begin(unsigned code_size, std::uint64_t pixel_count, unsigned colors,
                           bool listed_clears, StreamListener* listener) {
  // Must be set before the table is reset, since hashed() depends on it. The pointer is kept, so
  // the listener has to live until finish().
  listener_ = listener;
  code_size_ = code_size;
  colors_ = colors;
  listed_ = listed_clears;
  fault_ = StreamFault::kNone;
  if (!is_pixel_code_size(code_size)) {
    fault_ = StreamFault::kCodeSize;
    // Keeps table and widths in range; the fault already makes put_block() ignore all data.
    code_size_ = 8;
  }
  table_.reset(code_size_, hashed());
  width_ = code_size_ + 1;
  fresh_ = true;
  started_ = data_seen_ = ended_ = reset_due_ = false;
  // Room for one longest string beyond the chunk: pixels are handed on once the chunk is reached,
  // so a whole code fits without a check before expand().
  if (!out_) out_ = std::make_unique_for_overwrite<std::uint8_t[]>(kOutChunk + kMaxCodes);
  out_size_ = 0;
  last_was_clear_ = false;
  default_clears_fit_ = true;
  prev_ = pending_ = kNoCode;
  pending_at_ = pos_ = 0;
  total_ = pixel_count;
  bits_ = 0;
  bit_count_ = 0;
  block_index_ = 0;
  block_size_ = 255;
}

void StreamAnalyser::flush_pixels() {
  if (listener_ != nullptr && out_size_ > 0) listener_->pixels({out_.get(), out_size_});
  out_size_ = 0;
}

// Judges the held code now that its successor is known. A forced boundary means that even a greedy
// encoder had to stop there, so only a non-canonical code then needs a line.
[[gnu::always_inline]] inline void StreamAnalyser::settle_pending(bool forced_boundary,
                                                                  bool extendable) {
  if (pending_ == kNoCode) return;
  const unsigned c = pending_;
  pending_ = kNoCode;
  if (colors_ < table_.clear_code() && table_.max_index(c) >= colors_)
    return fail(StreamFault::kIndexBeyondTable);
  if (listener_ == nullptr) return;
  if (!table_.canonical(c) || (!forced_boundary && extendable)) {
    flush_pixels();
    listener_->code_line({CodeLine::kCode, pending_at_, c});
  }
  const unsigned n = table_.length(c);
  table_.expand(c, out_.get() + out_size_);
  out_size_ += n;
  if (out_size_ >= kOutChunk) flush_pixels();
}

// Takes one code: a clear or end code settles the held code, while a data code makes the table
// entry, settles the held code and becomes the held one.
[[gnu::always_inline]] inline void StreamAnalyser::code(unsigned c) {
  const unsigned clear = table_.clear_code();
  if (c == clear) {
    // The initial clear, or one that a full table calls for, is the default encoder's.
    if (started_ && !(data_seen_ && !last_was_clear_ && table_.full())) default_clears_fit_ = false;
    if (listed_ || reset_due_) {
      // Listed: the clear's line ends the code before it. A second clear settles nothing.
      settle_pending(true, false);
      if (listener_ != nullptr && listed_) {
        flush_pixels();
        listener_->code_line({CodeLine::kClear, pos_, 0});
      }
      table_.reset(code_size_, hashed());
      reset_due_ = false;
    } else {
      reset_due_ = true;  // the code before still needs the old table to be judged
    }
    started_ = true;
    last_was_clear_ = true;
    width_ = code_size_ + 1;
    fresh_ = true;
    prev_ = kNoCode;
    return;
  }
  if (c == clear + 1) {
    if (!started_ || (last_was_clear_ && data_seen_)) default_clears_fit_ = false;
    settle_pending(true, false);
    flush_pixels();
    if (reset_due_) table_.reset(code_size_, hashed());
    reset_due_ = false;
    ended_ = true;
    if (fault_ == StreamFault::kNone && pos_ != total_) fail(StreamFault::kTooFewPixels);
    return;
  }
  if (!started_) default_clears_fit_ = false;  // no clear first
  if (table_.full() && !last_was_clear_ && !reset_due_) default_clears_fit_ = false;  // kept
  started_ = true;
  unsigned first = 0;
  if (reset_due_) {
    if (c >= clear) return fail(StreamFault::kBadCode);
    // Default clears have no line to end the code before them, so that code must still be the
    // longest match against the next pixel, looked up in the old table. After a clear, c is that
    // pixel.
    settle_pending(false, hashed() && table_.find(pending_, c) != kNoCode);
    table_.reset(code_size_, hashed());
    reset_due_ = false;
  }
  if (fresh_) {
    if (c >= clear) return fail(StreamFault::kBadCode);
    first = c;
    settle_pending(true, false);
  } else {
    // A code may be used one step before its entry exists; it is then the previous code plus that
    // code's own first pixel. With code size 2, three pixels of 1 arrive as codes 1 and 6, where 6
    // is (1, 1).
    if (table_.is_live(c))
      first = table_.first(c);
    else if (c == table_.next() && !table_.full())
      first = table_.first(prev_);
    else
      return fail(StreamFault::kBadCode);
    // Whether the code before could have gone on with this pixel, and the entry it makes: one
    // look at the pair.
    bool extendable = false;
    if (table_.full()) {
      extendable = hashed() && table_.find(prev_, first) != kNoCode;
    } else {
      // The entry has to be made before length(c) is read below, as c may be this very entry.
      extendable = table_.add(prev_, first, hashed());
      if (table_.next() == (1u << width_) && width_ < kMaxCodeWidth) ++width_;
    }
    settle_pending(false, extendable);
  }
  if (fault_ != StreamFault::kNone) return;
  const unsigned length = table_.length(c);
  // pos_ never exceeds total_, so the subtraction cannot wrap.
  if (total_ - pos_ < length) return fail(StreamFault::kTooManyPixels);
  pending_ = c;
  pending_at_ = pos_;
  pos_ += length;
  prev_ = c;
  fresh_ = false;
  last_was_clear_ = false;
  data_seen_ = true;
}

// Feeds one sub-block's bytes through the bit buffer; codes may straddle blocks. After a fault the
// data are ignored.
void StreamAnalyser::put_block(std::span<const std::uint8_t> data, bool last) {
  if (fault_ != StreamFault::kNone) return;
  // A line is needed only when the size changes, and a shorter last block is expected: 254, 254,
  // 10 gives one line, at block 0.
  if (listener_ != nullptr && data.size() != block_size_ && !(last && data.size() < block_size_)) {
    block_size_ = static_cast<unsigned>(data.size());
    flush_pixels();
    listener_->block_line({block_index_, block_size_});
  }
  ++block_index_;
  if (ended_) {
    if (listener_ != nullptr) listener_->tail(data);
    return;
  }

  // The fast scans skip the color check, so they run only when each possible pixel value has a
  // color. The loop below finishes the block from where a scan stopped, and the next block tries
  // the scan again.
  std::size_t i = colors_ < table_.clear_code() ? 0
                  : listener_ == nullptr        ? scan(data)
                                                : scan_lines(data);
  for (;;) {
    while (bit_count_ >= width_) {
      const unsigned c = static_cast<unsigned>(bits_ & ((1u << width_) - 1));
      bits_ >>= width_;
      bit_count_ -= width_;
      code(c);
      if (fault_ != StreamFault::kNone) return;
      if (ended_) {
        // A byte is read only when too few bits wait, so fewer than 8 are left after the end code
        // and all belong to its byte.
        const unsigned pad = static_cast<unsigned>(bits_ & ((1u << bit_count_) - 1));
        if (listener_ != nullptr) {
          if (pad != 0) listener_->end_line(false, pad);
          if (i < data.size()) listener_->tail(data.subspan(i));
        }
        return;
      }
    }
    if (i == data.size()) return;
    bits_ |= std::uint64_t{data[i++]} << bit_count_;
    bit_count_ += 8;
  }
}

// The second pass's common case: as scan(), with the table's pairs and strings kept, each code
// judged against the greedy choice and its pixels handed on.
std::size_t StreamAnalyser::scan_lines(std::span<const std::uint8_t> data) {
  const unsigned clear = table_.clear_code();
  std::uint64_t bits = bits_;
  unsigned count = bit_count_, width = width_, prev = prev_;
  std::uint64_t pos = pos_;
  std::size_t i = 0;
  for (; i < data.size(); ++i) {
    // Past these tests at least one data code has been read since the last clear, so the flags
    // code() sets for data already hold. Stopping at 4095 leaves the last entry, and everything
    // about a full table, to code().
    if (fresh_ || reset_due_ || table_.next_ >= kMaxCodes - 1 || pending_ != prev) break;
    bits |= std::uint64_t{data[i]} << count;
    count += 8;
    bool slow = false;
    while (count >= width) {
      const unsigned c = static_cast<unsigned>(bits & ((1u << width) - 1));
      const unsigned next = table_.next_;
      // Leaving before the bits are taken keeps this code in the buffer, where code() reads it
      // again and deals with it.
      if (c == clear || c == clear + 1 || c > next || next >= kMaxCodes - 1) {
        slow = true;
        break;
      }
      // When c is the entry about to be made, its first pixel and length come from prev, since its
      // own slots are not filled yet.
      const unsigned first = table_.first_[c < next ? c : prev];
      const unsigned n = c < next ? table_.length_[c] : table_.length_[prev] + 1u;
      if (total_ - pos < n) {
        slow = true;
        break;
      }
      bits >>= width;
      count -= width;
      const bool extendable = table_.add(prev, first, true);
      if (table_.next_ == (1u << width) && width < kMaxCodeWidth) ++width;
      // The code before is done: a line when it was not the greedy choice, then its pixels.
      if (!table_.canonical_[prev] || extendable) {
        flush_pixels();
        listener_->code_line({CodeLine::kCode, pending_at_, prev});
      }
      table_.expand(prev, out_.get() + out_size_);
      out_size_ += table_.length_[prev];
      if (out_size_ >= kOutChunk) flush_pixels();
      pending_ = c;
      pending_at_ = pos;
      pos += n;
      prev = c;
    }
    if (slow) {
      ++i;
      break;
    }
  }
  // The locals go back to the members on each way out, as the general loop continues from them.
  bits_ = bits;
  bit_count_ = count;
  width_ = width;
  prev_ = prev;
  pos_ = pos;
  return i;
}

// The first pass's common case, a data code in a table not yet full, with nothing to check
// in its pixels: only the lengths are kept. Returns where it left the general loop to go on,
// at a byte boundary, with every member as code() would have left it.
std::size_t StreamAnalyser::scan(std::span<const std::uint8_t> data) {
  const unsigned clear = table_.clear_code();
  std::uint16_t* const length = table_.length_.data();
  std::uint64_t bits = bits_;
  unsigned count = bit_count_, width = width_, next = table_.next_, prev = prev_;
  std::uint64_t pos = pos_;
  std::size_t i = 0;
  for (; i < data.size(); ++i) {
    if (fresh_ || reset_due_ || next >= kMaxCodes - 1) break;
    bits |= std::uint64_t{data[i]} << count;
    count += 8;
    bool slow = false;
    while (count >= width) {
      const unsigned c = static_cast<unsigned>(bits & ((1u << width) - 1));
      if (c == clear || c == clear + 1 || c > next || next >= kMaxCodes - 1) {
        slow = true;
        break;
      }
      const unsigned n = c < next ? length[c] : length[prev] + 1u;
      if (total_ - pos < n) {
        slow = true;  // the general step finds the fault
        break;
      }
      bits >>= width;
      count -= width;
      // Whatever c is, the new entry is the previous string plus one pixel: after a code of length
      // 3 it has length 4.
      length[next] = static_cast<std::uint16_t>(length[prev] + 1);
      ++next;
      if (next == (1u << width) && width < kMaxCodeWidth) ++width;
      pos += n;
      prev = c;
    }
    if (slow) {
      ++i;  // this byte is in `bits`: the general loop takes the rest of it from there
      break;
    }
  }
  bits_ = bits;
  bit_count_ = count;
  width_ = width;
  table_.next_ = next;
  prev_ = prev;
  // Each code has at least one pixel, so pos has moved exactly when a code was read here.
  // Otherwise the held code stays as it was.
  if (pos != pos_) pending_ = prev;
  pos_ = pos;
  return i;
}

// Call once all blocks are in. A stream that had its end code or a fault was judged already;
// otherwise the pixel count decides whether the missing end code is a fault.
StreamFault StreamAnalyser::finish() {
  if (fault_ != StreamFault::kNone || ended_) return fault_;
  if (pos_ != total_) {
    fail(StreamFault::kNoEnd);
    return fault_;
  }
  // Every pixel is there without the End of Information code: the last code's pixels still
  // wait, and the bits after it are padding and perhaps a whole byte.
  settle_pending(true, false);
  if (fault_ != StreamFault::kNone) return fault_;
  flush_pixels();
  // Fewer bits than one code are left, at most 11. With 11, the low 3 fill up the last code's byte
  // and the upper 8 are one extra byte for the tail.
  const unsigned pad_bits = bit_count_ % 8;
  if (listener_ != nullptr) {
    listener_->end_line(true, static_cast<unsigned>(bits_ & ((1u << pad_bits) - 1)));
    std::uint8_t extra = static_cast<std::uint8_t>(bits_ >> pad_bits);
    if (bit_count_ >= 8) listener_->tail({&extra, 1});
  }
  ended_ = true;
  return fault_;
}

}  // namespace gifstream
