// The names of a list of files, one a line or each ended by a NUL byte, read in pieces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "gifstream/streams.h"

namespace cli {

// Memory stays bounded by the longest name taken, which is kMaxName.
class NameList {
 public:
  static constexpr std::size_t kMaxName = std::size_t{1} << 16;

  // separator: '\n' for one name a line, '\0' for names as `find -print0` writes them, where a
  // name may hold a line feed.
  explicit NameList(gifstream::ByteSource& source, char separator = '\n')
      : source_(source), separator_(separator) {}
  // The next name that is not empty; false at the end of the list. `too_long`: the name was
  // longer than kMaxName, and `name` holds its beginning.
  bool next(std::string& name, bool& too_long);
  bool failed() const { return source_.failed(); }

 private:
  gifstream::ByteSource& source_;
  char separator_;
  std::array<std::uint8_t, 1 << 16> buffer_;
  std::size_t begin_ = 0, end_ = 0;
};

}  // namespace cli
