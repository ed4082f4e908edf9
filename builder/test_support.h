// In-process fixtures for the builder: a script in memory, a console into memory.
#pragma once

#include <string>
#include <string_view>

#include "builder/console.h"
#include "builder/output.h"
#include "builder/profile.h"
#include "builder/script_reader.h"
#include "gifstream/streams.h"

namespace builder::testing {

inline std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

inline std::string text_of(const gifstream::MemorySink& sink) {
  return {sink.bytes().begin(), sink.bytes().end()};
}

// A script in memory, read through a console whose two streams share one record (as a
// terminal or a shared pipe would) and also keep their own.
struct Fixture {
  explicit Fixture(std::string_view script, const Profile& p = kBuild32, std::size_t chunk = 0,
                   int refuse_write = 0)
      : text(script),
        source(bytes_of(text), chunk),
        console(out_stream, err_stream, false),
        gif(refuse_write),
        out(gif),
        reader(source, console, p) {}

  std::string stdout_text() {
    console.flush();
    return text_of(out_stream.own);
  }
  std::string stderr_text() { return text_of(err_stream.own); }
  std::string both() {
    console.flush();
    return text_of(shared);
  }

  struct Tee final : gifstream::ByteSink {
    Tee(gifstream::MemorySink& s) : shared(s) {}
    bool write(std::span<const std::uint8_t> b) override { return own.write(b) && shared.write(b); }
    gifstream::MemorySink own;
    gifstream::MemorySink& shared;
  };

  std::string text;
  gifstream::MemorySource source;
  gifstream::MemorySink shared;
  Tee out_stream{shared};
  Tee err_stream{shared};
  Console console;
  gifstream::MemorySink gif;
  OutputSink out;
  ScriptReader reader;
};

}  // namespace builder::testing
