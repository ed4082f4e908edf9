/*
 * Gathers standard output in one buffer and passes it on when the next piece would not fit, when a
 * timed console is due, or before anything goes to standard error. Every path to the output sink
 * ends in write_out(), which records the first failure and drops all later output without telling
 * the caller.
 */
#include "cli/console.h"

#include "textout/text_out.h"

namespace cli {

Console::Console(gifstream::ByteSink& out, gifstream::ByteSink& err, bool timed,
                 Terminals terminals)
    : out_(out),
      err_(err),
      timed_(timed),
      terminals_(terminals),
      last_flush_(std::chrono::steady_clock::now()) {
  buffer_.reserve(kBufferSize);
}

void Console::write_out(std::span<const std::uint8_t> bytes) {
  if (out_silenced_ || out_gone_ || bytes.empty()) return;
  if (!out_.write(bytes)) {
    out_gone_ = true;
    if (!out_.closed_by_reader()) {
      out_failed_ = true;
      out_error_ = out_.error();
    }
  }
}

void Console::out(std::span<const std::uint8_t> bytes) {
  if (out_silenced_ || out_gone_) return;
  // With 60000 bytes waiting, 10000 more would pass 65536: the 60000 go out first, then the 10000,
  // under half the size, are buffered. Flushing first keeps the order.
  if (buffer_.size() + bytes.size() > kBufferSize) flush();
  // A formatter's full buffer goes through at once, not through a second copy.
  if (bytes.size() >= kBufferSize / 2 && buffer_.empty()) {
    write_out(bytes);
    return;
  }
  buffer_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void Console::out(std::string_view text) {
  out({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void Console::err(std::string_view text) {
  flush();
  (void)err_.write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void Console::flush() {
  write_out({reinterpret_cast<const std::uint8_t*>(buffer_.data()), buffer_.size()});
  buffer_.clear();
  last_flush_ = std::chrono::steady_clock::now();
}

void Console::flush_if_due() {
  if (!timed_) return;
  const auto now = std::chrono::steady_clock::now();
  // Every flush restarts this interval, one made by err() too.
  if (now - last_flush_ >= std::chrono::milliseconds(100)) flush();
}

std::string Console::shown(std::string_view text) const {
  return terminals_.err ? textout::visible_on_terminal(text) : std::string(text);
}

}  // namespace cli
