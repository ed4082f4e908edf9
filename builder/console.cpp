#include "builder/console.h"

#include <cstring>

namespace builder {

namespace {
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
}  // namespace

std::size_t format_progress(char* buffer, std::uint32_t line) {
  static constexpr char kHead[] = "\rProcessing line #";
  static constexpr std::size_t kHeadSize = sizeof kHead - 1;
  std::memcpy(buffer, kHead, kHeadSize);
  char digits[10];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + line % 10);
    line /= 10;
  } while (line != 0);
  char* p = buffer + kHeadSize;
  while (n > 0) *p++ = digits[--n];
  std::memcpy(p, "...", 3);
  return static_cast<std::size_t>(p + 3 - buffer);
}

Console::Console(gifstream::ByteSink& out, gifstream::ByteSink& err, bool timed)
    : out_(out), err_(err), timed_(timed), last_flush_(std::chrono::steady_clock::now()) {
  buffer_.reserve(kBufferSize);
}

void Console::out(std::string_view text) {
  if (buffer_.size() + text.size() > kBufferSize) flush();
  if (text.size() >= kBufferSize) {
    out_.write(bytes_of(text));  // the console's own failures cannot fail a run
    return;
  }
  buffer_.append(text);
}

void Console::err(std::string_view text) {
  flush();
  err_.write(bytes_of(text));
}

void Console::progress(std::uint32_t line) {
  char message[32];
  out({message, format_progress(message, line)});
  if (timed_) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_flush_ >= std::chrono::milliseconds(100)) flush();
  }
}

void Console::progress_on_err(std::uint32_t line) {
  char message[32];
  err({message, format_progress(message, line)});
}

void Console::flush() {
  if (!buffer_.empty()) out_.write(bytes_of(buffer_));
  buffer_.clear();
  last_flush_ = std::chrono::steady_clock::now();
}

}  // namespace builder
