#include "gifstream/lzw_analyser.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <optional>
#include <vector>

#include "gifstream/blocks.h"

namespace gifstream {

namespace {

// One rule for automatic clears under test: the clears it leaves to the explicit list.
struct ClearRule {
  std::uint16_t clear_at = 0;  // 0: a full table is kept
  bool feasible = true;
  std::vector<std::uint64_t> clears;
};

// The greedy encoder's table, (prefix code, pixel) -> code, kept beside the decoder's. Nearly
// every look-up of a greedy stream misses, so a bit for each pixel under each entry answers it
// at once; where the bit is set, the entries under the prefix, newest first, give the code (the
// newer of two twins, the one the encoder reaches).
class PairTable {
 public:
  explicit PairTable(unsigned clear) : clear_(clear) {}

  bool holds(unsigned prefix, unsigned pixel) const {
    return ((under_[prefix][pixel >> 6] >> (pixel & 63)) & 1) != 0;
  }
  // The code of (prefix, pixel), or -1.
  int find(unsigned prefix, unsigned pixel) const {
    if (!holds(prefix, pixel)) return -1;
    for (unsigned e = first_under_[prefix]; e != kNone; e = beside(e))
      if (suffix(e) == pixel) return static_cast<int>(e);
    return -1;
  }
  // Enters `code` (the table's next entry) for (prefix, pixel).
  void enter(unsigned code, unsigned prefix, unsigned pixel) {
    entries_[code] = prefix | pixel << 12 | std::uint32_t{first_under_[prefix]} << 20;
    first_under_[prefix] = static_cast<std::uint16_t>(code);
    under_[code] = {};
    under_[prefix][pixel >> 6] |= std::uint64_t{1} << (pixel & 63);
  }
  // Empties the table, whose entries end at `end`: the pixel codes lose the entries under them
  // (the fewer of the pixel codes and the entries are walked).
  void clear(unsigned end) {
    if (end < 2 * clear_ + 2) {
      for (unsigned e = clear_ + 2; e < end; ++e) {
        const unsigned p = prefix(e);
        if (p < clear_) {
          under_[p] = {};
          first_under_[p] = kNone;
        }
      }
      return;
    }
    std::fill_n(under_.begin(), clear_, std::array<std::uint64_t, 4>{});
    std::fill_n(first_under_.begin(), clear_, kNone);
  }
  unsigned prefix(unsigned code) const { return entries_[code] & 0xFFF; }
  unsigned suffix(unsigned code) const { return (entries_[code] >> 12) & 0xFF; }

 private:
  static constexpr std::uint16_t kNone = 0;  // a pixel code, never under another

  unsigned beside(unsigned code) const { return entries_[code] >> 20; }

  const unsigned clear_;
  std::array<std::array<std::uint64_t, 4>, kLzwTableSize> under_{};  // a bit per pixel
  std::array<std::uint16_t, kLzwTableSize> first_under_{};
  // An entry's prefix (bits 0 to 11), pixel (12 to 19) and the older entry under the same
  // prefix (20 to 31).
  std::array<std::uint32_t, kLzwTableSize> entries_{};
};

}  // namespace

// Follows the codes as the greedy encoder would have chosen them, keeping its table beside the
// decoder's: each code that the encoder could have made longer is a match of the policy.
class LzwAnalyser::Follower final : public LzwCodeSink {
 public:
  explicit Follower(unsigned min_code_size)
      : clear_(lzw_clear_code(min_code_size < kLzwMaxCodeBits ? min_code_size : 0)),
        table_(clear_) {
    rules_[kFullRule].clear_at = kLzwTableSize;
    rules_[kKeptRule].clear_at = 0;
    for (std::size_t i = kFirstSeenRule; i < rules_.size(); ++i) rules_[i].feasible = false;
    rule_tried_[kLzwTableSize] = true;  // the plain rule's
    rule_at_[kLzwTableSize] = true;
  }

  void codes(std::span<const LzwCode> batch) override {
    for (std::size_t i = plain_codes(batch, 0); i < batch.size(); i = plain_codes(batch, i)) {
      const LzwCode& c = batch[i++];
      if (c.code == clear_) {
        on_clear(c);
      } else if (c.code == clear_ + 1) {
        close_clear_run(false);
      } else {
        on_data(c);
      }
      ++index_;
    }
  }

  // The newest size is held back: the last sub-block holds what is left, whatever its size.
  void sub_block(std::size_t size) {
    if (last_size_) push_run(*last_size_);
    last_size_ = static_cast<std::uint8_t>(size);
  }

  // Keeps the bytes after the end code, and the last byte fed, which may follow the last code
  // of a stream without an end code.
  void fed(std::span<const std::uint8_t> data, std::uint64_t before, const LzwDecoder& decoder) {
    if (!data.empty()) last_byte_ = data.back();
    if (decoder.state() != LzwState::kEnded) return;
    const std::uint64_t from = std::max(decoder.end_of_codes(), before) - before;
    if (from >= data.size()) return;
    if (trailing_.size() + data.size() > kMaxPolicyEntries)
      too_irregular_ = true;
    else
      trailing_.insert(trailing_.end(), data.begin() + static_cast<std::ptrdiff_t>(from),
                       data.end());
  }

  LzwAnalysis finish(const LzwDecoder& decoder, LzwPolicy& policy) {
    close_clear_run(false);
    const bool ended = decoder.state() == LzwState::kEnded;
    if (!ended && decoder.end_of_codes() < decoder.bytes_fed()) trailing_.assign(1, last_byte_);
    for (const LzwFault& f : decoder.faults()) {
      if (f.kind == LzwFaultKind::kNoEndCode || f.kind == LzwFaultKind::kFullTableKept ||
          f.kind == LzwFaultKind::kDataAfterEndCode)
        continue;
      if (f.kind == LzwFaultKind::kMinCodeSize &&
          lzw_unambiguous_code_size(static_cast<unsigned>(f.amount)))
        continue;  // the encoder takes 9 to 11 as well
      return LzwAnalysis::kFaulty;
    }
    if (unreachable_) return LzwAnalysis::kNotReachable;
    if (too_irregular_) return LzwAnalysis::kTooIrregular;
    // The fewest listed clears; on a tie the plain rule, then the stream's own, then none.
    const ClearRule* best = nullptr;
    auto consider = [&](const ClearRule& r) {
      if (r.feasible && (!best || r.clears.size() < best->clears.size())) best = &r;
    };
    consider(rules_[kFullRule]);
    for (std::size_t i = kFirstSeenRule; i < rules_.size(); ++i) consider(rules_[i]);
    consider(rules_[kKeptRule]);
    if (!best) return LzwAnalysis::kTooIrregular;

    policy = LzwPolicy{};
    policy.first_clear = first_clear_;
    policy.clear_at = best->clear_at;
    policy.clears = best->clears;
    policy.matches = std::move(matches_);
    policy.end_code = ended;
    policy.padding = static_cast<std::uint8_t>(decoder.padding_value());
    policy.trailing = std::move(trailing_);
    // Sizes before the last sub-block; after them the encoder goes on with 255, and the last one
    // is what is left. A last run whose size covers the last sub-block repeats to the end.
    if (!runs_.empty() && runs_.back().size == kMaxSubBlockData) {
      runs_.pop_back();
    } else if (!runs_.empty() && last_size_ && *last_size_ <= runs_.back().size) {
      runs_.back().count = 0;
    }
    policy.sub_blocks = std::move(runs_);
    return LzwAnalysis::kReproducible;
  }

 private:
  void push_run(std::uint8_t size) {
    if (!runs_.empty() && runs_.back().size == size)
      ++runs_.back().count;
    else if (runs_.size() < kMaxPolicyEntries)
      runs_.push_back({size, 1});
    else
      too_irregular_ = true;
  }

  void on_clear(const LzwCode& c) {
    if (index_ == 0) {
      first_clear_ = true;
      return;
    }
    if (run_clears_ == 0) run_next_entry_ = c.next_entry;
    ++run_clears_;
    pending_reset_ = true;
  }

  // The clears since the last data code, now that it is known what follows them: before a data
  // code the first may be a rule's automatic one; before the end, every one is explicit.
  void close_clear_run(bool before_data) {
    if (run_clears_ == 0) return;
    // A table size not seen at a clear before is a rule to try, while there is room.
    if (before_data && run_next_entry_ > clear_ + 2 && !rule_tried_[run_next_entry_] &&
        kFirstSeenRule + seen_rules_ < rules_.size()) {
      rule_tried_[run_next_entry_] = true;
      ClearRule& r = rules_[kFirstSeenRule + seen_rules_++];
      r = rules_[kKeptRule];  // until now no clear could have been this rule's
      r.clear_at = static_cast<std::uint16_t>(run_next_entry_);
      rule_at_[run_next_entry_] = true;
      // ...but a code read with the table that size says it was not the rule.
      if (run_next_entry_ <= data_until_) r.feasible = false;
    }
    for (ClearRule& r : rules_) {
      if (!r.feasible) continue;
      const bool automatic = before_data && r.clear_at != 0 && run_next_entry_ == r.clear_at;
      const std::uint64_t listed = run_clears_ - (automatic ? 1 : 0);
      if (r.clears.size() + listed > kMaxPolicyEntries) {
        r.feasible = false;
        r.clears.clear();
        r.clears.shrink_to_fit();
        continue;
      }
      r.clears.insert(r.clears.end(), listed, place_);
    }
    run_clears_ = 0;
  }

  // What on_data() does for the codes of a greedy stream between clears, in a loop of its own:
  // a data code after a data code, that makes an entry, below the table size at which a rule
  // that still fits would clear, that no longer string could have replaced, with no twin in the
  // table. Returns the
  // first code from `i` on that is not such a code.
  std::size_t plain_codes(std::span<const LzwCode> batch, std::size_t i) {
    if (run_clears_ != 0 || pending_reset_ || !have_previous_ || twins_ || i == batch.size())
      return i;
    // Table sizes only grow between clears: the codes stop at the first a rule that still fits
    // clears at, or at a full table, which makes no entries.
    unsigned stop = kLzwTableSize;
    for (const ClearRule& r : rules_)
      if (r.feasible && r.clear_at != 0 && r.clear_at >= batch[i].next_entry)
        stop = std::min<unsigned>(stop, r.clear_at);
    const unsigned clear = clear_;
    auto previous = static_cast<unsigned>(previous_);
    std::uint64_t place = place_;
    const LzwCode* const from = batch.data() + i;
    const LzwCode* const end = batch.data() + batch.size();
    const LzwCode* c = from;
    for (; c != end; ++c) {
      const unsigned code = c->code, next = c->next_entry, first = c->first;
      if (code - clear < 2u || next >= stop || table_.holds(previous, first)) break;
      table_.enter(next, previous, first);
      previous = code;
      place += c->length;
    }
    if (c == from) return i;
    data_until_ = std::max<unsigned>(data_until_, c[-1].next_entry);
    previous_ = static_cast<int>(previous);
    previous_length_ = c[-1].length;
    previous_width_ = c[-1].width;
    place_ = place;
    const auto n = static_cast<std::size_t>(c - from);
    index_ += n;
    return i + n;
  }

  void on_data(const LzwCode& c) {
    close_clear_run(true);
    // A rule that would have cleared before this code does not fit the stream.
    if (rule_at_[c.next_entry])
      for (ClearRule& r : rules_)
        if (r.clear_at != 0 && c.next_entry == r.clear_at) r.feasible = false;
    data_until_ = std::max<unsigned>(data_until_, c.next_entry);
    // The greedy check asks for the new entry's pair: where it is found, the entry is a twin.
    int longer = -1;
    if (previous_ >= 0) {
      // Could the encoder have made the previous string longer by this code's first pixel?
      longer = table_.find(static_cast<unsigned>(previous_), c.first);
      if (longer >= 0 && longer < (1 << previous_width_)) {
        if (matches_.size() == kMaxPolicyEntries)
          too_irregular_ = true;
        else
          matches_.push_back({place_ - previous_length_, previous_length_});
      }
    }
    if (pending_reset_) {
      table_.clear(run_next_entry_);
      twins_ = false;
      pending_reset_ = false;
      have_previous_ = false;
    } else if (have_previous_ && c.next_entry < kLzwTableSize) {
      table_.enter(c.next_entry, static_cast<unsigned>(previous_), c.first);
      if (longer >= 0) twins_ = true;
    }
    if (twins_ && c.code > clear_ && !reachable(c.code)) unreachable_ = true;
    previous_ = c.code;
    previous_length_ = c.length;
    previous_width_ = c.width;
    place_ += c.length;
    have_previous_ = true;
  }

  // Once a string has two entries, the encoder reaches only the newer: a code is what the
  // encoder would emit only if each step of its string leads to it.
  bool reachable(unsigned code) const {
    for (unsigned e = code; e > clear_; e = table_.prefix(e))
      if (table_.find(table_.prefix(e), table_.suffix(e)) != static_cast<int>(e)) return false;
    return true;
  }

  const unsigned clear_;
  PairTable table_;
  bool twins_ = false;  // since the last clear
  // The rules tried: a full table, a kept one, and the table sizes of the first clears seen.
  static constexpr std::size_t kFullRule = 0, kKeptRule = 1, kFirstSeenRule = 2;
  std::array<ClearRule, 6> rules_;
  std::size_t seen_rules_ = 0;
  std::bitset<kLzwTableSize + 1> rule_tried_;
  std::bitset<kLzwTableSize + 1> rule_at_;  // the clear_at of every rule: codes read there check
  // The largest table size a data code was read at. Each run of data codes begins at the size
  // after the end code and grows it by one entry a code, so every size from there to this one
  // had data codes read at it.
  unsigned data_until_ = 0;
  std::uint64_t index_ = 0;
  bool first_clear_ = false;
  std::uint64_t run_clears_ = 0;
  std::uint64_t place_ = 0;  // pixels before the next code
  unsigned run_next_entry_ = 0;
  bool pending_reset_ = false;
  bool have_previous_ = false;
  int previous_ = -1;  // the last data code, across clears: its match ends at the next pixel
  std::uint16_t previous_length_ = 0;
  unsigned previous_width_ = 0;
  std::vector<LzwPolicy::Match> matches_;
  bool too_irregular_ = false;
  bool unreachable_ = false;
  std::vector<LzwPolicy::SubBlockRun> runs_;
  std::optional<std::uint8_t> last_size_;
  std::vector<std::uint8_t> trailing_;
  std::uint8_t last_byte_ = 0;
};

LzwAnalyser::LzwAnalyser(unsigned min_code_size, std::uint64_t pixel_count, LzwPixelSink* pixels)
    : follower_(std::make_unique<Follower>(min_code_size)),
      decoder_(min_code_size, pixel_count, pixels, follower_.get()) {}

LzwAnalyser::~LzwAnalyser() = default;

void LzwAnalyser::sub_block(std::span<const std::uint8_t> data, std::uint64_t position) {
  follower_->sub_block(data.size());
  const std::uint64_t before = decoder_.bytes_fed();
  decoder_.feed(data, position);
  follower_->fed(data, before, decoder_);
}

LzwAnalysis LzwAnalyser::finish(LzwPolicy& policy) {
  decoder_.finish();
  return follower_->finish(decoder_, policy);
}

}  // namespace gifstream
