/*
 * Turns text such as "1,4-5,9-" into ranges and answers questions about them. parse() handles one
 * comma-separated part at a time and gives up at the first bad one. Ranges stay in the order typed
 * and may overlap, so each query looks through them without relying on order.
 */
#include "cli/frame_list.h"

#include <algorithm>

namespace cli {
namespace {

// A frame number of up to 18 digits, from 1; consumes the digits it reads.
std::optional<std::uint64_t> take_number(std::string_view& text) {
  std::size_t digits = 0;
  std::uint64_t n = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    // Eighteen digits stay below 10^18, so n cannot overflow 64 bits or equal kOpenEnd.
    if (digits == 18) return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(text[digits++] - '0');
  }
  if (digits == 0 || n == 0) return std::nullopt;
  text.remove_prefix(digits);
  return n;
}

}  // namespace

std::optional<FrameList> FrameList::parse(std::string_view text, std::string& problem) {
  FrameList list;
  for (;;) {
    const std::size_t comma = text.find(',');
    const std::string_view whole = text.substr(0, comma);
    std::string_view part = whole;
    const auto first = take_number(part);
    std::optional<std::uint64_t> last = first;
    // For "5-", nothing follows the dash and last becomes kOpenEnd; for "3-x", take_number() finds
    // no digit and last is empty. Text left over after either number makes the part invalid.
    if (first && !part.empty() && part[0] == '-') {
      part.remove_prefix(1);
      last = part.empty() ? std::optional<std::uint64_t>(kOpenEnd) : take_number(part);
    }
    if (!first || !last || !part.empty()) {
      problem = '"';
      problem.append(whole).append(
          "\" names no frame: frames are numbers from 1, ranges such as 3-7 or 5-, joined by "
          "commas");
      return std::nullopt;
    }
    if (*last < *first) {
      problem = "the range \"";
      problem.append(whole).append("\" ends before it begins");
      return std::nullopt;
    }
    list.ranges_.push_back({*first, *last});
    if (comma == std::string_view::npos) return list;
    text.remove_prefix(comma + 1);
  }
}

bool FrameList::contains(std::uint64_t frame) const {
  if (all()) return true;
  return std::any_of(ranges_.begin(), ranges_.end(),
                     [&](const Range& r) { return frame >= r.first && frame <= r.last; });
}

std::uint64_t FrameList::first_missing(std::uint64_t frames) const {
  std::uint64_t missing = 0;
  for (const Range& r : ranges_) {
    const std::uint64_t needed = r.last == kOpenEnd ? r.first : r.last;
    if (needed <= frames) continue;
    // For "4-9" in a file of 5 frames, max(4, 6) gives 6. The smallest such frame over all ranges
    // wins, and 0 can mean none because frames count from 1.
    const std::uint64_t first = std::max(r.first, frames + 1);
    if (missing == 0 || first < missing) missing = first;
  }
  return missing;
}

std::uint64_t FrameList::highest_needed() const {
  std::uint64_t highest = 0;
  for (const Range& r : ranges_) highest = std::max(highest, r.last == kOpenEnd ? r.first : r.last);
  return highest;
}

}  // namespace cli
