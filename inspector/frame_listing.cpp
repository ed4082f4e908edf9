/*
 * Feeds the images of a walk to the compositors in step. image_start settles how an image is
 * taken, its descriptor and colour table wait until the code size arrives, and from there the data
 * run through one decoder until raster_end closes the image. Both compose functions run that walk
 * over a source that dries up as soon as a compositor is no longer running, then call finish,
 * which closes the compositors.
 */
#include "inspector/frame_listing.h"

#include <algorithm>

#include "inspector/options.h"
#include "inspector/walk.h"

namespace inspector {

void FrameListing::local_color_table(const gifstream::ImageDescriptor&,
                                     std::span<const std::uint8_t> entries) {
  // Only whole entries count: 10 bytes give 3 entries, so begin_image hands on 9 bytes.
  const std::size_t bytes = std::min(entries.size(), local_.size());
  std::copy_n(entries.begin(), bytes, local_.begin());
  local_entries_ = bytes / gifstream::kColorEntrySize;
}

void FrameListing::stop_compositing(unsigned every, unsigned first) {
  stopped_ = true;
  // At least 1, since image_start takes a remainder by it.
  every_ = std::max(every, 1u);
  first_ = first;
}

void FrameListing::image_start() {
  image_offset_ = offset();
  if (!let(FrameGate::Block::kImage)) {
    last_image_ = Taken::kHeldBack;
  } else if (stopped_) {
    // With every 3 and first 1, images 1, 4 and 7 counted from the stop are decoded. One held back
    // by the gate does not advance the count.
    last_image_ = images_since_stop_++ % every_ == first_ ? Taken::kIndicesOnly : Taken::kSkipped;
  } else {
    last_image_ = Taken::kComposited;
  }
}

void FrameListing::begin_image() {
  // Marks the image as begun, so that finish does not begin it a second time.
  described_ = false;
  for (gifstream::Compositor* c : compositing())
    c->image(image_, {local_.data(), local_entries_ * gifstream::kColorEntrySize});
}

void FrameListing::lzw_code_size(std::uint8_t code_size) {
  if (!let(FrameGate::Block::kWithin)) {
    // With this cleared, finish does not begin an image whose code size the gate held back.
    described_ = false;
    decoding_ = false;
    return;
  }
  begin_image();
  // A size whose codes cannot be read draws no pixel.
  decoding_ = gifstream::lzw_decodable_code_size(code_size) && last_image_ != Taken::kSkipped;
  if (decoding_) decoder_.reset(code_size, std::uint64_t{image_.width} * image_.height);
}

void FrameListing::finish() {
  if (!let(FrameGate::Block::kFinish)) return;
  if (described_) begin_image();
  for (gifstream::Compositor* c : compositing()) c->end();
}

void FrameListing::raster_end(bool) {
  if (!let(FrameGate::Block::kImageEnd)) return;
  if (decoding_) (void)decoder_.finish();
  decoding_ = false;
  for (gifstream::Compositor* c : compositing()) c->image_end();
}

namespace {

// The input as long as the compositors want more: once one has stopped (the sink took the last
// frame it wanted, or the canvas is too large), the walk meets the end of the input at once.
class WhileCompositing final : public gifstream::ByteSource {
 public:
  WhileCompositing(gifstream::ByteSource& input,
                   std::span<gifstream::Compositor* const> compositors)
      : input_(input), compositors_(compositors) {}
  std::size_t read_some(std::span<std::uint8_t> bytes) override {
    // One stopped compositor ends the input for all of them, which keeps them in lockstep.
    for (const gifstream::Compositor* c : compositors_) {
      if (c->state() != gifstream::CompositorState::kRunning) return 0;
    }
    return input_.read_some(bytes);
  }
  bool failed() const override { return input_.failed(); }

 private:
  gifstream::ByteSource& input_;
  std::span<gifstream::Compositor* const> compositors_;
};

}  // namespace

Result compose(gifstream::ByteSource& input, FrameListing& listing,
               std::span<gifstream::Compositor* const> compositors, WalkEnd* end) {
  WhileCompositing source(input, compositors);
  const Result result = inspect(source, listing, nullptr, Options{}, "", end);
  listing.finish();
  return result;
}

Result compose(gifstream::ByteSource& input, gifstream::Compositor& compositor, WalkEnd* end) {
  FrameListing listing(compositor);
  gifstream::Compositor* const one[] = {&compositor};
  return compose(input, listing, one, end);
}

}  // namespace inspector
