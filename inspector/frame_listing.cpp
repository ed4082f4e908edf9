#include "inspector/frame_listing.h"

#include <algorithm>

#include "inspector/options.h"
#include "inspector/walk.h"

namespace inspector {

void FrameListing::local_color_table(const gifstream::ImageDescriptor&,
                                     std::span<const std::uint8_t> entries) {
  const std::size_t bytes = std::min(entries.size(), local_.size());
  std::copy_n(entries.begin(), bytes, local_.begin());
  local_entries_ = bytes / gifstream::kColorEntrySize;
}

void FrameListing::begin_image() {
  described_ = false;
  compositor_.image(image_, {local_.data(), local_entries_ * gifstream::kColorEntrySize});
}

void FrameListing::lzw_code_size(std::uint8_t code_size) {
  begin_image();
  // A size whose codes cannot be read draws no pixel.
  decoding_ = gifstream::lzw_decodable_code_size(code_size);
  if (decoding_) decoder_.reset(code_size, std::uint64_t{image_.width} * image_.height);
}

void FrameListing::finish() {
  if (described_) begin_image();
  compositor_.end();
}

void FrameListing::raster_end(bool) {
  if (decoding_) (void)decoder_.finish();
  decoding_ = false;
  compositor_.image_end();
}

namespace {

// The input as long as the compositor wants more: once it has stopped (the sink took the last
// frame it wanted, or the canvas is too large), the walk meets the end of the input at once.
class WhileCompositing final : public gifstream::ByteSource {
 public:
  WhileCompositing(gifstream::ByteSource& input, const gifstream::Compositor& compositor)
      : input_(input), compositor_(compositor) {}
  std::size_t read_some(std::span<std::uint8_t> bytes) override {
    if (compositor_.state() != gifstream::CompositorState::kRunning) return 0;
    return input_.read_some(bytes);
  }
  bool failed() const override { return input_.failed(); }

 private:
  gifstream::ByteSource& input_;
  const gifstream::Compositor& compositor_;
};

}  // namespace

Result compose(gifstream::ByteSource& input, gifstream::Compositor& compositor, WalkEnd* end) {
  FrameListing listing(compositor);
  WhileCompositing source(input, compositor);
  const Result result = inspect(source, listing, nullptr, Options{}, "", end);
  listing.finish();
  return result;
}

}  // namespace inspector
