// What quessa prints around its listing, as the tests of its driver and its command line expect.
#pragma once

#include <string>
#include <string_view>

namespace inspector::test {

// The banner's wording is free; it ends with this line.
inline constexpr std::string_view kBannerEnd =
    " file for later viewing or specify an output file to copy the GIF.\n";

inline std::string final_line(int code) {
  return "\n\nQUESSA return code = " + std::to_string(code) + "\n";
}

inline std::string warning(std::string_view name) {
  return "Your output GIF \"" + std::string(name) +
         "\" may be corrupt.\nEncountered error(s) processing GIF data stream\n";
}

}  // namespace inspector::test
