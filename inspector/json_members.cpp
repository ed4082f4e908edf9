/*
 * Turns the text of one JSON object into a flat list of keys and values, then answers lookups on
 * that list. json_members() drives a Scanner over the text, one key, colon and value at a time,
 * until no comma follows or a read fails. find_member() and member_number() work on the finished
 * list alone.
 */
#include "inspector/json_members.h"

#include <cstddef>

namespace inspector {
namespace {

// Holds a view, so the text must outlive it. The cursor never moves back: a failed read leaves it
// where it stopped.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : s_(text) {}

  // Skips white space even when it returns false, but consumes `c` only on a match, so callers can
  // try one character after another.
  bool at(char c) {
    skip_space();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool ended() {
    skip_space();
    return i_ >= s_.size();
  }
  // A string at the cursor, decoded; false when there is none or it is cut short.
  bool string(std::string& out) {
    // Without an opening quote, `out` stays untouched and raw() can still read the value.
    if (!at('"')) return false;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned code = 0;
          if (!hex4(code)) return false;
          if (code >= 0xD800 && code < 0xDC00 && s_.substr(i_, 2) == "\\u") {
            i_ += 2;
            unsigned low = 0;
            if (!hex4(low)) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          put_utf8(out, code);
          break;
        }
        default:
          out += e;  // " \ /
      }
    }
    return false;
  }
  // Any other value, as its text: a number or word, or a whole object or array.
  bool raw(std::string& out) {
    skip_space();
    const std::size_t start = i_;
    if (i_ < s_.size() && (s_[i_] == '{' || s_[i_] == '[')) {
      int depth = 0;
      while (i_ < s_.size()) {
        const char c = s_[i_];
        // Strings are passed over whole, so a bracket inside one, as in {"a":"}"}, does not change
        // the depth.
        if (c == '"') {
          std::string ignored;
          if (!string(ignored)) return false;
          continue;
        }
        ++i_;
        if (c == '{' || c == '[') ++depth;
        if ((c == '}' || c == ']') && --depth == 0) break;
      }
      if (depth != 0) return false;
    } else {
      while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != '}' && s_[i_] != ' ') ++i_;
      // A bare value that runs to the end of the text may be cut short (12 of 123), so it is
      // refused.
      if (i_ == start || i_ >= s_.size()) return false;
    }
    out.assign(s_.substr(start, i_ - start));
    return true;
  }

 private:
  void skip_space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t'))
      ++i_;
  }
  bool hex4(unsigned& v) {
    if (s_.size() - i_ < 4) return false;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }
  // Appends the UTF-8 form, one to four bytes: 0xE9 becomes C3 A9.
  static void put_utf8(std::string& out, unsigned c) {
    if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;  // a lone surrogate
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

std::vector<JsonMember> json_members(std::string_view text) {
  std::vector<JsonMember> members;
  Scanner in(text);
  if (!in.at('{') || in.at('}')) return members;
  do {
    JsonMember m;
    if (!in.string(m.key) || !in.at(':')) break;
    m.is_string = in.string(m.value);
    // A non-empty value here means a string began and broke off, so raw() must not go on from its
    // middle. After a lone opening quote the value is empty, but raw() finds no text left and
    // fails too.
    if (!m.is_string && (!m.value.empty() || !in.raw(m.value))) break;
    members.push_back(std::move(m));
  } while (in.at(','));
  return members;
}

// The first of duplicate keys wins. The pointer is into `members` and lasts only while that vector
// is unchanged.
const JsonMember* find_member(const std::vector<JsonMember>& members, std::string_view key) {
  for (const JsonMember& m : members) {
    if (m.key == key) return &m;
  }
  return nullptr;
}

std::optional<std::uint64_t> member_number(const std::vector<JsonMember>& members,
                                           std::string_view key) {
  const JsonMember* m = find_member(members, key);
  // Nineteen digits always fit: 9999999999999999999 is below 2^64. Longer values are refused, even
  // those that would fit.
  if (m == nullptr || m->is_string || m->value.empty() || m->value.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : m->value) {
    // Signs, fractions and exponents end here too: 1.5 gives no number.
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

}  // namespace inspector
