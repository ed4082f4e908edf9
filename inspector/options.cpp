#include "inspector/options.h"

#include "cli/program.h"

namespace inspector {
namespace {

void apply_option_letters(std::string_view word, CommandLine& cl) {
  Options& o = cl.options;
  for (const char typed : word.substr(1)) {
    char c = typed;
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
      case 'Q':
        cl.quiet = true;
        break;
      case 'F':
        cl.force = true;
        break;
      default:
        cl.ignored_letters += typed;  // the run goes on without it, and says so
        break;
    }
  }
}

// No option letter is '/' or '.', so a '/' word holding either is a path such as /home/me/out.gif.
bool is_option_word(std::string_view w) {
  if (w.empty() || cli::names_standard_input(w)) return false;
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
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string_view w = words[i];
    if (w == "--json") {
      cl.mode = Mode::kJson;
      continue;
    }
    if (w == "--check") {
      cl.check = true;
      continue;
    }
    if (w == "--files-from") {
      if (i + 1 < words.size()) {
        cl.files_from = std::string(words[++i]);
      } else {
        cl.files_from_unnamed = true;
      }
      continue;
    }
    if (cl.long_words.take(w)) continue;
    // A lone word is always the input name, so "-?" names a file.
    if (words.size() > 2 && is_option_word(w)) {
      apply_option_letters(w, cl);
    } else {
      cl.names.emplace_back(w);
    }
  }
  if (cl.check && cl.mode == Mode::kList) cl.mode = Mode::kCheck;
  if (cl.mode == Mode::kList && !cl.names.empty()) {
    cl.input_name = cl.names[0];
    if (cl.names.size() == 2) cl.output_name = cl.names[1];
  }
  return cl;
}

std::string CommandLine::usage_problem() const {
  if (!long_words.unknown.empty()) return cli::unknown_option_line("quessa", long_words.unknown);
  if (mode != Mode::kJson && (files_from || files_from_unnamed))
    return "quessa: --files-from goes with --json\n";
  if (mode == Mode::kCheck)
    return names.empty() ? "quessa: --check needs the names of the files to check\n" : "";
  if (mode == Mode::kList) {
    if (names.size() > 2)
      return "quessa: three or more file names; one input and one output at most\n";
    return {};
  }
  if (files_from_unnamed) return "quessa: --files-from needs a list, or - for standard input\n";
  if (names.empty() && !files_from) return "quessa: --json needs files, or --files-from LIST\n";
  if (options.single_line || options.strips_anything() || force)
    return "quessa: --json takes no option letter but Q\n";
  return {};
}

}  // namespace inspector
