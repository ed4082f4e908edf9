// The builder's console: buffered standard output, unbuffered standard error, kept in order.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "gifstream/streams.h"

namespace builder {

class Console {
 public:
  // timed: flush progress at least every tenth of a second (standard output is a terminal).
  Console(gifstream::ByteSink& out, gifstream::ByteSink& err, bool timed);
  ~Console() { flush(); }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void out(std::string_view text);
  // Standard output is flushed first, so a shared pipe sees both in the order printed.
  void err(std::string_view text);
  // "\rProcessing line #%u..."
  void progress(std::uint32_t line);
  void progress_on_err(std::uint32_t line);
  void flush();

 private:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 16;
  gifstream::ByteSink& out_;
  gifstream::ByteSink& err_;
  bool timed_;
  std::chrono::steady_clock::time_point last_flush_;
  std::string buffer_;
};

// "\rProcessing line #%u..." for line, into a buffer of at least 32 bytes; returns its length.
std::size_t format_progress(char* buffer, std::uint32_t line);

}  // namespace builder
