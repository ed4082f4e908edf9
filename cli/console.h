// A program's console: buffered standard output, unbuffered standard error, kept in order.
// Standard output is best effort: a closed or failing one never stops a run.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cli/program.h"
#include "gifstream/streams.h"

namespace cli {

class Console {
 public:
  // timed: flush_if_due() flushes at least every tenth of a second (standard output is a
  // terminal). terminals: which streams are terminals, where shown() escapes text.
  Console(gifstream::ByteSink& out, gifstream::ByteSink& err, bool timed, Terminals terminals = {});
  ~Console() { flush(); }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void out(std::string_view text);
  void out(std::span<const std::uint8_t> bytes);
  // Standard output is flushed first, so a shared pipe sees both in the order printed.
  void err(std::string_view text);
  void flush();
  void flush_if_due();

  // Text from a file or the command line, as it may go to standard error.
  std::string shown(std::string_view text) const;
  const Terminals& terminals() const { return terminals_; }
  // Quiet (-q): no banner and no progress; results, warnings and the final line stay.
  void set_quiet(bool quiet) { quiet_ = quiet; }
  bool quiet() const { return quiet_; }
  void banner(std::string_view text) {
    if (!quiet_) err(text);
  }
  // A progress message, left out when quiet: on standard output, flushed when due, or on
  // standard error.
  void progress(std::string_view text) {
    if (quiet_) return;
    out(text);
    flush_if_due();
  }
  void progress_on_err(std::string_view text) {
    if (!quiet_) err(text);
  }

  // Nothing more reaches standard output: it is the file the run writes.
  void silence_out() {
    flush();
    out_silenced_ = true;
  }
  bool out_silenced() const { return out_silenced_; }
  // A write to standard output failed for a reason other than a reader that closed the pipe.
  bool out_failed() const { return out_failed_; }
  // The system's reason for it, 0 when the stream gave none.
  int out_error() const { return out_error_; }

  // Standard output as a stream, for a formatter with a buffer of its own.
  gifstream::ByteSink& out_sink() { return out_sink_; }

 private:
  class OutSink final : public gifstream::ByteSink {
   public:
    explicit OutSink(Console& console) : console_(console) {}
    bool write(std::span<const std::uint8_t> bytes) override {
      console_.out(bytes);
      return true;
    }

   private:
    Console& console_;
  };
  void write_out(std::span<const std::uint8_t> bytes);

  static constexpr std::size_t kBufferSize = std::size_t{1} << 16;
  gifstream::ByteSink& out_;
  gifstream::ByteSink& err_;
  OutSink out_sink_{*this};
  bool timed_;
  Terminals terminals_;
  bool quiet_ = false;
  bool out_silenced_ = false;
  bool out_gone_ = false;  // a write failed: later ones are not tried
  bool out_failed_ = false;
  int out_error_ = 0;
  std::chrono::steady_clock::time_point last_flush_;
  std::string buffer_;
};

}  // namespace cli
