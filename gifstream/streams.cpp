/*
 * Implements the in-memory sinks and sources, the loop that gathers partial reads, and the hex
 * conversions. Both sources advance pos_ by what they copy and return 0 at the end, which
 * read_fully takes as its sign to stop.
 */
#include "gifstream/streams.h"

#include <algorithm>
#include <cstring>

namespace gifstream {

bool MemorySink::write(std::span<const std::uint8_t> bytes) {
  // Refused writes count too, which keeps the refusal in force: with refuse_write_ at 2, the first
  // write passes and all later ones fail. A refused write stores nothing.
  ++writes_;
  if (refuse_write_ > 0 && writes_ >= refuse_write_) return false;
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return true;
}

std::string MemorySink::hex() const { return to_hex(bytes_); }

std::size_t read_fully(ByteSource& source, std::span<std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t n = source.read_some(bytes.subspan(done));
    if (n == 0) break;
    done += n;
  }
  return done;
}

std::size_t MemorySource::read_some(std::span<std::uint8_t> out) {
  std::size_t n = std::min(out.size(), bytes_.size() - pos_);
  if (chunk_ > 0) n = std::min(n, chunk_);
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
  pos_ += n;
  return n;
}

SplitSource::SplitSource(std::span<const std::uint8_t> bytes, std::span<const std::size_t> pattern,
                         std::uint64_t fail_after)
    : bytes_(bytes), pattern_(pattern.begin(), pattern.end()), fail_after_(fail_after) {
  // A piece of 0 bytes would look like the end of the input, so sizes are raised to 1.
  for (std::size_t& size : pattern_) size = std::max<std::size_t>(size, 1);
}

std::size_t SplitSource::read_some(std::span<std::uint8_t> out) {
  if (failed_ || out.empty()) return 0;
  // Failure shows on the call after the last byte allowed. With pieces of 4 and fail_after_ at 6,
  // the reads give 4, then 2, then fail.
  if (pos_ >= fail_after_) {
    failed_ = true;
    return 0;
  }
  const std::size_t left = bytes_.size() - pos_;
  std::size_t n = std::min(out.size(), left);
  if (!pattern_.empty()) {
    n = std::min(n, pattern_[next_]);
    // The entry is used up even if a small request cut the piece short.
    next_ = (next_ + 1) % pattern_.size();
  }
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, fail_after_ - pos_));
  if (n == 0) return 0;
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
  pos_ += n;
  ++reads_;
  // A piece that empties the input is not short, however much was asked.
  if (n < out.size() && n < left) ++short_reads_;
  return n;
}

std::vector<std::size_t> split_pattern(unsigned code) {
  static const std::vector<std::size_t> kPatterns[kSplitPatterns] = {
      {1}, {2}, {3}, {1, 2, 3, 7}, {255, 1, 256}, {1022, 1, 1023}, {4096, 13},
  };
  if (code == 0) return {};
  if (code <= kSplitPatterns) return kPatterns[code - 1];
  // Code 8, the first beyond the table, gives pieces of 8 and 1 by turns.
  return {code, 1};
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(bytes.size() * 3);
  for (std::uint8_t b : bytes) {
    if (!s.empty()) s += ' ';
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i + 1 < hex.size() + 1;) {
    if (i >= hex.size()) break;
    if (digit(hex[i]) < 0) {
      ++i;
      continue;
    }
    const int hi = digit(hex[i]);
    const int lo = i + 1 < hex.size() ? digit(hex[i + 1]) : -1;
    // A digit without a partner ends the parse and keeps the earlier pairs: "21 F9 4" gives 21 and
    // F9.
    if (lo < 0) break;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

}  // namespace gifstream
