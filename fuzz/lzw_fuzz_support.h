// What both LZW fuzz targets need: a failure that stops the run, and a sink that keeps pixels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "gifstream/lzw_decoder.h"

namespace lzw_fuzz {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

class Keep final : public gifstream::LzwPixelSink {
 public:
  bool pixels(std::span<const std::uint8_t> run) override {
    got.insert(got.end(), run.begin(), run.end());
    return true;
  }
  Bytes got;
};

}  // namespace lzw_fuzz
