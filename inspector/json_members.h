// The top-level members of one object of the JSON listing, read back: for a writer that builds
// on the listing (the HTML page) rather than walking the file again with a rule of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace inspector {

struct JsonMember {
  std::string key;
  // A string decoded to UTF-8; a number, true, false or null as written; an object or array
  // as its text, for json_members() again.
  std::string value;
  bool is_string = false;
};

// The members of the object `text` in order. Reading stops at the first member it cannot read
// whole (an object cut short): those before it are kept.
std::vector<JsonMember> json_members(std::string_view text);

// The member `key` of `members`, or null.
const JsonMember* find_member(const std::vector<JsonMember>& members, std::string_view key);
// Its value as a number from 0, or null when it is missing or none.
std::optional<std::uint64_t> member_number(const std::vector<JsonMember>& members,
                                           std::string_view key);

}  // namespace inspector
