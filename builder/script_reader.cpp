/*
 * Takes the script from a byte source in blocks and hands it out one line piece at a time. Reading
 * a line is read_piece followed by count_line, so a failed read leaves the counter alone. Each
 * piece is built in one line buffer, so a view from line() holds only until the next read.
 */
#include "builder/script_reader.h"

#include <algorithm>
#include <cstring>

#include "builder/language.h"

namespace builder {

ScriptReader::ScriptReader(gifstream::ByteSource& source, Console& console, const Profile& profile)
    : source_(source), console_(console), profile_(profile) {}

// Refills only once the block is used up, since a refill overwrites it and resets the positions.
// The remembered character positions belong to the old block and must be forgotten with it.
bool ScriptReader::look_ahead() {
  if (pos_ < end_) return true;
  pos_ = end_ = 0;
  if (source_done_) return false;
  const std::size_t n =
      source_.read_some({reinterpret_cast<std::uint8_t*>(buffer_.data()), buffer_.size()});
  if (n == 0) {
    source_done_ = true;
    failed_ = source_.failed();
    return false;
  }
  end_ = n;
  next_cr_ = next_ctrl_z_ = next_nul_ = kNotSought;
  return true;
}

// Found with memchr once for the stretch up to the next one, not once for every line.
std::size_t ScriptReader::next_of(char c, std::size_t& next) {
  // A remembered position stays good until pos_ passes it; end_ means that the rest of the block
  // has none.
  if (next == kNotSought || next < pos_) {
    const char* p = buffer_.data() + pos_;
    const void* at = std::memchr(p, c, end_ - pos_);
    next = at ? pos_ + static_cast<std::size_t>(static_cast<const char*>(at) - p) : end_;
  }
  return next;
}

bool ScriptReader::fill() {
  if (look_ahead()) return true;
  if (!failed_) at_end_ = true;
  return false;
}

bool ScriptReader::read_piece() {
  std::size_t size = 0;
  constexpr std::size_t kNoNul = kLineBuffer;
  std::size_t nul = kNoNul;  // where the line's text ends, if before its end
  text_size_ = 0;
  line_[0] = '\0';
  if (failed_) return false;
  for (;;) {
    if (pos_ == end_ && !fill()) break;
    const char* p = buffer_.data() + pos_;
    // A line of 1500 characters and its line feed comes as pieces of 1022 and 479, and read_line
    // counts each of them.
    const std::size_t n = std::min(end_ - pos_, kMaxPiece - size);
    // The stretch before the first LF, CR or Ctrl-Z: the characters text reading treats
    // specially.
    const void* lf = std::memchr(p, '\n', n);
    const std::size_t i =
        std::min({lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - p) : n,
                  next_of('\r', next_cr_) - pos_, next_of(kCtrlZ, next_ctrl_z_) - pos_});
    // Only the first NUL counts. The bytes after it are still read and copied, but line() does not
    // show them.
    if (nul == kNoNul && next_of('\0', next_nul_) - pos_ < i) nul = size + (next_nul_ - pos_);
    std::memcpy(line_.data() + size, p, i);
    size += i;
    pos_ += i;
    if (i == n) {
      if (size == kMaxPiece) break;
      continue;
    }
    const char c = p[i];
    ++pos_;
    const LineByte kind = line_byte(c, profile_.keeps_lone_cr);
    if (kind == LineByte::kEndsLine) {
      line_[size++] = c;
      break;
    }
    // Text before the Ctrl-Z is still returned as the last piece; the rest of the block is
    // discarded and the source is not read again.
    if (kind == LineByte::kEndsScript) {
      source_done_ = true;
      pos_ = end_ = 0;
      at_end_ = true;
      break;
    }
    if (kind == LineByte::kDropped) continue;
    // The LF may be in the next block, so this can refill the buffer and leave p stale; c was
    // copied beforehand. Using look_ahead instead of fill keeps a CR at the very end from setting
    // the end indicator early.
    if (look_ahead() && buffer_[pos_] == '\n') continue;  // the CR of a CR LF pair
    line_[size++] = c;
    if (size == kMaxPiece) break;
  }
  // A read error discards the partial line, but a last line without a line feed is returned.
  if (failed_ || size == 0) return false;
  line_[size] = '\0';
  text_size_ = std::min(nul, size);
  return true;
}

void ScriptReader::count_line(Progress progress) {
  ++line_count_;
  if (progress == Progress::kOut) show_progress(console_, line_count_);
  if (progress == Progress::kErr) show_progress_on_err(console_, line_count_);
}

bool ScriptReader::read_line(Progress progress) {
  if (!read_piece()) return false;
  count_line(progress);
  return true;
}

void ScriptReader::cut_line_feed() {
  // Text cut short by a NUL has no line feed at its end and stays as it is.
  if (text_size_ > 0 && line_[text_size_ - 1] == '\n') line_[--text_size_] = '\0';
}

}  // namespace builder
