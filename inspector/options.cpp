#include "inspector/options.h"

namespace inspector {
namespace {

void apply_option_letters(std::string_view word, Options& o) {
  for (char c : word.substr(1)) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    switch (c) {
      case '1':
        o.single_line = true;
        break;
      case 'C':
        o.strip_comments = true;
        break;
      case 'U':
        o.strip_unknown = true;
        break;
      case 'T':
        o.strip_plain_text = true;
        break;
      case 'G':
        o.strip_graphic_control = true;
        break;
      case 'N':
        o.strip_netscape_loops = true;
        break;
      case 'A':
        o.strip_comments = o.strip_unknown = o.strip_plain_text = o.strip_graphic_control =
            o.strip_netscape_loops = true;
        break;
      default:
        break;  // other letters are ignored without a message
    }
  }
}

// No option letter is '/' or '.', so a '/' word holding either is a path such as /home/me/out.gif.
bool is_option_word(std::string_view w) {
  if (w.empty()) return false;
  if (w[0] == '-') return true;
  return w[0] == '/' && w.find_first_of("/.", 1) == std::string_view::npos;
}

}  // namespace

CommandLine parse_command_line(std::span<const std::string_view> words) {
  CommandLine cl;
  if (words.size() <= 1) {
    cl.no_arguments = true;
    return cl;
  }
  if (words.size() == 2) {
    // A lone word is always the input name, so "-?" names a file.
    cl.input_name = std::string(words[1]);
    return cl;
  }
  for (std::string_view w : words.subspan(1)) {
    if (is_option_word(w)) {
      apply_option_letters(w, cl.options);
    } else if (!cl.input_name) {
      cl.input_name = std::string(w);
    } else {
      cl.output_name = std::string(w);
    }
  }
  return cl;
}

}  // namespace inspector
