// Reads the script as a text-mode stream: line pieces of at most 1022 characters, CR LF as
// LF, Ctrl-Z as the end; counts every line and reports progress.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "builder/console.h"
#include "builder/language.h"
#include "builder/profile.h"
#include "builder/results.h"
#include "gifstream/streams.h"

namespace builder {

class ScriptReader {
 public:
  static constexpr std::size_t kLineBuffer = 1024;
  static constexpr std::size_t kMaxPiece = kLineBuffer - 2;  // one read asks for 1023 with the NUL

  enum class Progress { kOut, kErr, kNone };

  ScriptReader(gifstream::ByteSource& source, Console& console, const Profile& profile);

  // One script line: raises the line counter and reports it. False at the end of the script
  // (or on a read error), with counter and console untouched.
  bool read_line() { return read_line(Progress::kOut); }
  bool read_line(Progress progress);
  // The read alone, and the count alone, for readers that depart from the usual steps.
  bool read_piece();
  void count_line(Progress progress);

  // The line's text: up to its first NUL, with its line feed until cut_line_feed().
  std::string_view line() const { return {line_.data(), text_size_}; }
  void cut_line_feed();
  // The last piece ended its line (a line feed, or the end of the script), and held no NUL.
  bool piece_ends_line() const { return piece_ends_line_; }
  bool piece_has_nul() const { return piece_has_nul_; }

  // Entries of the Global Color Table the screen statement announced; 0 for none.
  unsigned global_colors() const { return global_colors_; }
  void set_global_colors(unsigned n) { global_colors_ = n; }
  // The most pixels an image of setimagepixels may have.
  std::uint64_t max_pixels() const { return max_pixels_; }
  void set_max_pixels(std::uint64_t n) { max_pixels_ = n; }

  bool at_end() const { return at_end_; }  // the end-of-script indicator
  bool failed() const { return failed_; }  // a read error, not the end
  std::uint32_t line_count() const { return line_count_; }
  const Profile& profile() const { return profile_; }
  Console& console() { return console_; }

  // What the run is compiling, for the words of its error report and its warnings: the
  // statement of the last line read that began one, and the section of it being read.
  void begin_statement(Subject s) {
    place_ = {s, Subject::kRun};
    statement_line_ = line_count_;
  }
  void begin_section(Subject s) { place_.section = s; }
  Place place() const { return place_; }
  std::uint32_t statement_line() const { return statement_line_; }

 private:
  bool fill();        // sets the end-of-script indicator when nothing is left
  bool look_ahead();  // the same without setting it
  // The buffer position of the next c at or after pos_, or end_; `next` remembers it.
  std::size_t next_of(char c, std::size_t& next);
  static constexpr std::size_t kNotSought = ~std::size_t{0};
  gifstream::ByteSource& source_;
  Console& console_;
  const Profile& profile_;
  std::array<char, kLineBuffer> line_{};
  std::size_t text_size_ = 0;
  std::array<char, std::size_t{1} << 16> buffer_;
  std::size_t pos_ = 0, end_ = 0;
  std::size_t next_cr_ = kNotSought, next_ctrl_z_ = kNotSought, next_nul_ = kNotSought;
  bool source_done_ = false;
  bool at_end_ = false;
  bool failed_ = false;
  bool piece_ends_line_ = true;
  bool piece_has_nul_ = false;
  unsigned global_colors_ = 0;
  std::uint64_t max_pixels_ = kDefaultMaxPixels;
  std::uint32_t line_count_ = 0;
  Place place_;
  std::uint32_t statement_line_ = 0;
};

}  // namespace builder
