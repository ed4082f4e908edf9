// What a run lists and which blocks its copy leaves out, and the command line that sets them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace inspector {

struct Options {
  bool single_line = false;
  bool strip_comments = false;
  bool strip_unknown = false;
  bool strip_plain_text = false;
  bool strip_graphic_control = false;
  bool strip_netscape_loops = false;
  // Read on past the Trailer and a byte that begins no block, for Listing::rest_of_input.
  bool read_to_end = false;

  bool strips_anything() const {
    return strip_comments || strip_unknown || strip_plain_text || strip_graphic_control ||
           strip_netscape_loops;
  }
};

struct CommandLine {
  bool no_arguments = false;
  Options options;
  std::optional<std::string> input_name;  // the first name, as typed
  std::string output_name;                // the last later name; empty for none
};

// words[0] is the program's own name.
CommandLine parse_command_line(std::span<const std::string_view> words);

}  // namespace inspector
