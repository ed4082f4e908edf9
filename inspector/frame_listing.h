// The compositor as one more listener of the walk: it hands the blocks that make the picture to
// a gifstream::Compositor and the raster's data through an LZW decoder whose pixel sink is the
// compositor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "gifstream/compositor.h"
#include "gifstream/lzw_decoder.h"
#include "gifstream/streams.h"
#include "inspector/listing.h"
#include "inspector/results.h"
#include "inspector/walk.h"

namespace inspector {

class FrameListing final : public DiscardedListing {
 public:
  explicit FrameListing(gifstream::Compositor& compositor) : compositor_(compositor) {}

  void logical_screen(const gifstream::LogicalScreenDescriptor& screen) override {
    compositor_.screen(screen);
  }
  void global_color_table(std::span<const std::uint8_t> entries) override {
    compositor_.global_color_table(entries);
  }
  void graphic_control(const gifstream::GraphicControlExtension& unit) override {
    compositor_.graphic_control(unit);
  }
  void image_descriptor(const gifstream::ImageDescriptor& image) override {
    image_ = image;
    local_entries_ = 0;
    described_ = true;
  }
  void local_color_table(const gifstream::ImageDescriptor&,
                         std::span<const std::uint8_t> entries) override;
  void lzw_code_size(std::uint8_t code_size) override;
  void raster_sub_block(std::span<const std::uint8_t> sub_block) override {
    if (decoding_) (void)decoder_.feed(sub_block.subspan(1));
  }
  // A decoder draws what a cut sub-block holds.
  void raster_cut(std::span<const std::uint8_t> bytes) override { raster_sub_block(bytes); }
  void raster_end(bool terminated) override;
  void end_of_stream(std::uint64_t, bool) override { compositor_.end(); }
  // Where the walk stopped: an image whose data the input cut off before they began is taken
  // as one whose data give no pixels.
  void finish();

 private:
  void begin_image();

  gifstream::Compositor& compositor_;
  gifstream::LzwDecoder decoder_{gifstream::kLzwMinCodeSizeHigh, 0, &compositor_};
  bool decoding_ = false;
  gifstream::ImageDescriptor image_;
  // The local table outlives the reader's view of it: the image begins at its code size.
  std::array<std::uint8_t, gifstream::kMaxColorEntries * gifstream::kColorEntrySize> local_{};
  std::size_t local_entries_ = 0;
  bool described_ = false;  // an image descriptor was read, its data have not begun
};

// Walks `input` and composites its frames. Returns the walk's result (`end`, when given, says
// where it stopped); the compositor's state tells whether it stopped first, and then the walk
// has read no further than the Reader's buffer past that point, and its result means nothing.
Result compose(gifstream::ByteSource& input, gifstream::Compositor& compositor,
               WalkEnd* end = nullptr);

}  // namespace inspector
