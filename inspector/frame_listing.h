// The compositor as one more listener of the walk: it hands the blocks that make the picture to
// a gifstream::Compositor, or to several in lockstep, and the raster's data through one LZW
// decoder whose pixels go to each.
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
  explicit FrameListing(gifstream::Compositor& compositor) : single_{&compositor} {}
  // Every compositor is handed every block; they must outlive the listing.
  explicit FrameListing(std::span<gifstream::Compositor* const> compositors)
      : compositors_(compositors) {}

  void logical_screen(const gifstream::LogicalScreenDescriptor& screen) override {
    for (gifstream::Compositor* c : compositors_) c->screen(screen);
  }
  void global_color_table(std::span<const std::uint8_t> entries) override {
    for (gifstream::Compositor* c : compositors_) c->global_color_table(entries);
  }
  void graphic_control(const gifstream::GraphicControlExtension& unit) override {
    for (gifstream::Compositor* c : compositors_) c->graphic_control(unit);
  }
  void image_start() override { image_offset_ = offset(); }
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
  void end_of_stream(std::uint64_t, bool) override {
    for (gifstream::Compositor* c : compositors_) c->end();
  }
  // Where the walk stopped: an image whose data the input cut off before they began is taken
  // as one whose data give no pixels.
  void finish();
  // Every image's decoded indices also go to `sink` (null for none), and the decoding goes on
  // past a compositor that stopped.
  void also_indices(gifstream::LzwPixelSink* sink) { indices_ = sink; }
  // Where the image composited last begins, and its descriptor.
  std::uint64_t image_offset() const { return image_offset_; }
  const gifstream::ImageDescriptor& image() const { return image_; }

 private:
  void begin_image();

  class Fan final : public gifstream::LzwPixelSink {
   public:
    explicit Fan(const FrameListing& listing) : listing_(listing) {}
    bool pixels(std::span<const std::uint8_t> run) override {
      bool more = true;
      for (gifstream::Compositor* c : listing_.compositors_) more = c->pixels(run) && more;
      if (listing_.indices_ == nullptr) return more;
      return listing_.indices_->pixels(run);
    }

   private:
    const FrameListing& listing_;
  };

  std::array<gifstream::Compositor*, 1> single_{};
  std::span<gifstream::Compositor* const> compositors_{single_};
  Fan fan_{*this};
  gifstream::LzwPixelSink* indices_ = nullptr;
  gifstream::LzwDecoder decoder_{gifstream::kLzwMinCodeSizeHigh, 0, &fan_};
  std::uint64_t image_offset_ = 0;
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
// The same for several compositors in lockstep, until the first of them stops; `listing` is
// theirs.
Result compose(gifstream::ByteSource& input, FrameListing& listing,
               std::span<gifstream::Compositor* const> compositors, WalkEnd* end = nullptr);

}  // namespace inspector
