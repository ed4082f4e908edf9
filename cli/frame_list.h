// Frames named on a command line: numbers from 1 in file order, ranges "3-7", open ranges "5-",
// joined by commas ("1,3,5-"). Every option that names frames reads them here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

class FrameList {
 public:
  static constexpr std::uint64_t kOpenEnd = UINT64_MAX;  // the last of "5-"
  struct Range {
    std::uint64_t first, last;
  };

  // Every frame.
  FrameList() = default;
  // Null, with the reason in `problem`, for text that is no list: an empty part, a number 0, a
  // range whose end comes before its start, a character other than a digit, '-' and ','.
  static std::optional<FrameList> parse(std::string_view text, std::string& problem);

  bool all() const { return ranges_.empty(); }
  bool contains(std::uint64_t frame) const;
  // The first frame named beyond the `frames` of a file (every frame of a range must exist, the
  // first of an open one); 0 when the file has every frame named.
  std::uint64_t first_missing(std::uint64_t frames) const;
  // The frames a walk must count before first_missing() can be told: the highest frame that
  // must exist.
  std::uint64_t highest_needed() const;
  const std::vector<Range>& ranges() const { return ranges_; }

 private:
  std::vector<Range> ranges_;
};

}  // namespace cli
