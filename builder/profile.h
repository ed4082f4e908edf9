// What tells the 32-bit build from the 16-bit build.
#pragma once

#include <string_view>

namespace builder {

struct Profile {
  std::string_view program;         // the name --version and the usage summary give
  std::string_view build;           // what a script written for this build says it is for
  unsigned value_bits;              // decimals wrap to this width
  bool writes_signature_comment;    // seteoi adds a comment naming the builder
  bool opens_output_for_update;     // output opened for reading and writing
  bool keeps_lone_cr;               // a CR without LF reaches the line
  bool reports_color_table_search;  // progress while looking for setrgbcolortable
  bool reports_plain_text_line;     // progress (on standard error) for setplaintext's text
  bool accepts_empty_comment;
};

inline constexpr Profile kBuild32{.program = "vornik",
                                  .build = "32-bit build",
                                  .value_bits = 32,
                                  .writes_signature_comment = true,
                                  .opens_output_for_update = true,
                                  .keeps_lone_cr = false,
                                  .reports_color_table_search = true,
                                  .reports_plain_text_line = true,
                                  .accepts_empty_comment = true};
inline constexpr Profile kBuild16{.program = "vornik16",
                                  .build = "16-bit build",
                                  .value_bits = 16,
                                  .writes_signature_comment = false,
                                  .opens_output_for_update = false,
                                  .keeps_lone_cr = true,
                                  .reports_color_table_search = false,
                                  .reports_plain_text_line = false,
                                  .accepts_empty_comment = false};

inline constexpr const Profile* kBuilds[] = {&kBuild32, &kBuild16};

// A script that gif2vornik writes names the build that rebuilds its GIF in a line of its free
// text: this, the build, ": " and the command.
inline constexpr std::string_view kBuildLineStart = "It rebuilds the same bytes with the ";

}  // namespace builder
