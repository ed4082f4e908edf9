// The GIF output as the writers see it: remembers any failed write, tested or not.
#pragma once

#include <string_view>

#include "gifstream/streams.h"

namespace builder {

class OutputSink final : public gifstream::ByteSink {
 public:
  explicit OutputSink(gifstream::ByteSink& inner) : inner_(inner) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    if (failed_ || !inner_.write(bytes)) failed_ = true;
    return !failed_;
  }
  bool write_text(std::string_view text) {
    return write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
  bool write_byte(std::uint8_t b) { return write({&b, 1}); }
  // A failure seen outside the writers, at a flush of the file.
  void mark_failed() { failed_ = true; }
  bool failed() const { return failed_; }

 private:
  gifstream::ByteSink& inner_;
  bool failed_ = false;
};

}  // namespace builder
