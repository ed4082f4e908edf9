/*
 * Splits a byte source into names at a separator, passing over empty ones. A name may span several
 * buffer fills, so its pieces gather in name until the separator or the end of the source.
 */
#include "cli/name_list.h"

#include <algorithm>
#include <cstring>

namespace cli {

bool NameList::next(std::string& name, bool& too_long) {
  name.clear();
  too_long = false;
  for (;;) {
    if (begin_ == end_) {
      begin_ = 0;
      end_ = source_.read_some(buffer_);
      if (end_ == 0) {
        if (!name.empty() || too_long) return true;  // a last name without its separator
        return false;
      }
    }
    const char* data = reinterpret_cast<const char*>(buffer_.data());
    const void* sep = std::memchr(data + begin_, separator_, end_ - begin_);
    const std::size_t stop =
        sep != nullptr ? static_cast<std::size_t>(static_cast<const char*>(sep) - data) : end_;
    const std::size_t room = kMaxName - name.size();
    // Bytes beyond kMaxName are dropped but still consumed, so the next call starts at the
    // following name.
    if (stop - begin_ > room) too_long = true;
    name.append(data + begin_, std::min(stop - begin_, room));
    begin_ = stop;
    if (sep == nullptr) continue;
    ++begin_;
    if (!name.empty() || too_long) return true;
  }
}

}  // namespace cli
