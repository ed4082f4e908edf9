// Decodes every raster of a GIF into a frame of pixels in one process, as a viewer's decoder
// does, reading the file through a buffer as it goes, and prints the pixels decoded, a sum of a
// sample of them, and the seconds of the reading and decoding, for bench/decode_bench.sh to set
// beside giflib's decoder. Exit 1 when the file cannot be read or a raster does not decode
// cleanly.
// usage: lzw_decode_bench FILE
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "gifstream/blocks.h"
#include "gifstream/lzw_decoder.h"
#include "gifstream/reader.h"
#include "gifstream/streams.h"

namespace {

using gifstream::Reader;

class Frame final : public gifstream::LzwPixelSink {
 public:
  void start(std::size_t pixels) {
    frame_.resize(pixels);
    at_ = 0;
  }
  bool pixels(std::span<const std::uint8_t> run) override {
    std::copy(run.begin(), run.end(), frame_.begin() + static_cast<std::ptrdiff_t>(at_));
    at_ += run.size();
    return true;
  }
  // Sums a sample of the frame, so that the pixels are used.
  std::uint64_t sum() const {
    std::uint64_t s = 0;
    for (std::size_t i = 0; i < frame_.size(); i += 97) s += frame_[i];
    return s;
  }

 private:
  std::vector<std::uint8_t> frame_;
  std::size_t at_ = 0;
};

class FileSource final : public gifstream::ByteSource {
 public:
  explicit FileSource(std::FILE* f) : f_(f) {}
  std::size_t read_some(std::span<std::uint8_t> bytes) override {
    return std::fread(bytes.data(), 1, bytes.size(), f_);
  }

 private:
  std::FILE* f_;
};

bool skip_chain(Reader& in) {
  std::span<const std::uint8_t> b;
  for (;;) {
    const auto r = gifstream::read_sub_block(in, b);
    if (r == gifstream::SubBlockRead::kTerminator) return true;
    if (r == gifstream::SubBlockRead::kCut) return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lzw_decode_bench FILE\n");
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "rb");
  if (!file) {
    std::fprintf(stderr, "%s: cannot open\n", argv[1]);
    return 1;
  }
  const auto t0 = std::chrono::steady_clock::now();
  FileSource source(file);
  Reader in(source);
  std::array<std::uint8_t, gifstream::Header::kSize> header;
  if (gifstream::read_header(in, header) != gifstream::HeaderRead::kKnownVersion) {
    std::fprintf(stderr, "%s: not a GIF\n", argv[1]);
    return 1;
  }
  const auto screen = in.take(7);  // the Logical Screen Descriptor
  if (screen.size() != 7) return 1;
  if (screen[4] & 0x80) gifstream::read_color_table(in, screen[4] & 7u);
  Frame frame;
  gifstream::LzwDecoder decoder(gifstream::kLzwMinCodeSizeHigh, 0, &frame);
  std::uint64_t pixels = 0, sum = 0, images = 0;
  for (bool going = true; going;) {
    const auto at = in.take(1);
    if (at.empty()) break;
    switch (at[0]) {
      case gifstream::kExtensionIntroducer:
        going = in.take(1).size() == 1 && skip_chain(in);
        break;
      case gifstream::kImageSeparator: {
        const auto d = in.take(9);
        if (d.size() != 9) return 1;
        const std::uint64_t n =
            std::uint64_t{gifstream::le16(d[4], d[5])} * gifstream::le16(d[6], d[7]);
        const unsigned packed = d[8];
        if (packed & 0x80) gifstream::read_color_table(in, packed & 7u);
        const auto size = in.take(1);
        if (size.size() != 1) return 1;
        frame.start(n);
        decoder.reset(size[0], n);
        std::span<const std::uint8_t> b;
        gifstream::SubBlockRead r;
        while ((r = gifstream::read_sub_block(in, b)) == gifstream::SubBlockRead::kData)
          decoder.feed(b.subspan(1));
        if (decoder.finish() != gifstream::LzwState::kEnded || !decoder.faults().empty() ||
            r != gifstream::SubBlockRead::kTerminator) {
          std::fprintf(stderr, "%s: image %llu does not decode cleanly\n", argv[1],
                       static_cast<unsigned long long>(images));
          return 1;
        }
        pixels += n;
        sum += frame.sum();
        ++images;
        break;
      }
      default:
        going = false;
    }
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::fclose(file);
  std::printf("%llu images, %llu pixels, sum %llu, %.6f s, %.1f Mpx/s\n",
              static_cast<unsigned long long>(images), static_cast<unsigned long long>(pixels),
              static_cast<unsigned long long>(sum), s, static_cast<double>(pixels) / s / 1e6);
  return 0;
}
