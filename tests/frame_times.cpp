// Prints how long the compositor shows each frame of each file under one profile, one
// tab-separated row a frame: file, frame number (from 1), delay and shown-for in hundredths of a
// second as the file says and as the profile shows it. quessa --frames writes only pixels; the
// test that holds the frames to a browser's reads the times from here. Not installed.
//   usage: frame_times PROFILE FILE...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gifstream/compositor.h"
#include "gifstream/streams.h"
#include "inspector/frame_listing.h"

namespace {

class TimePrinter final : public gifstream::FrameSink {
 public:
  explicit TimePrinter(const char* name) : name_(name) {}
  bool frame(const gifstream::Frame& f) override {
    std::printf("%s\t%llu\t%u\t%u\n", name_, static_cast<unsigned long long>(f.index + 1),
                unsigned{f.delay}, unsigned{f.shown_for});
    return true;
  }

 private:
  const char* name_;
};

}  // namespace

int main(int argc, char** argv) {
  const gifstream::CompositorProfile* profile =
      argc > 1 ? gifstream::find_compositor_profile(argv[1]) : nullptr;
  if (profile == nullptr) {
    std::fprintf(stderr, "usage: frame_times PROFILE FILE...\n");
    return 2;
  }
  int result = 0;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "frame_times: cannot open %s\n", argv[i]);
      result = 1;
      continue;
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    TimePrinter printer(argv[i]);
    gifstream::Compositor compositor(*profile, printer);
    gifstream::MemorySource source(bytes);
    (void)inspector::compose(source, compositor);
  }
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? result : 1;
}
