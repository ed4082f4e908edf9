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

class FrameListing;

// Told of each block that reaches the compositors before they are handed it (set_gate): a
// caller that knows some frames from elsewhere (quessa --diff) may hold blocks back, or hand the
// compositors another state first.
class FrameGate {
 public:
  enum class Block : std::uint8_t {
    kOther,     // a block begins that is no image: the screen, a table, a graphic control, the end
    kImage,     // an image begins
    kWithin,    // more of the image begun last: its code size or data
    kImageEnd,  // the end of its data
    kFinish,    // the walk is over (FrameListing::finish)
  };
  virtual ~FrameGate() = default;
  // False: the compositors get nothing of the block (nor of the rest of an image begun when
  // kImage is held back, whose data are then not decoded).
  virtual bool pass(const FrameListing& listing, Block block) = 0;
};

class FrameListing final : public DiscardedListing {
 public:
  explicit FrameListing(gifstream::Compositor& compositor) : single_{&compositor} {}
  // Every compositor is handed every block; they must outlive the listing.
  explicit FrameListing(std::span<gifstream::Compositor* const> compositors)
      : compositors_(compositors) {}

  void logical_screen(const gifstream::LogicalScreenDescriptor& screen) override {
    if (!let(FrameGate::Block::kOther)) return;
    for (gifstream::Compositor* c : compositing()) c->screen(screen);
  }
  void global_color_table(std::span<const std::uint8_t> entries) override {
    if (!let(FrameGate::Block::kOther)) return;
    for (gifstream::Compositor* c : compositing()) c->global_color_table(entries);
  }
  void graphic_control(const gifstream::GraphicControlExtension& unit) override {
    if (!let(FrameGate::Block::kOther)) return;
    for (gifstream::Compositor* c : compositing()) c->graphic_control(unit);
  }
  void image_start() override;
  void image_descriptor(const gifstream::ImageDescriptor& image) override {
    image_ = image;
    local_entries_ = 0;
    described_ = true;
  }
  void local_color_table(const gifstream::ImageDescriptor&,
                         std::span<const std::uint8_t> entries) override;
  void lzw_code_size(std::uint8_t code_size) override;
  void raster_sub_block(std::span<const std::uint8_t> sub_block) override {
    if (let(FrameGate::Block::kWithin) && decoding_) (void)decoder_.feed(sub_block.subspan(1));
  }
  // A decoder draws what a cut sub-block holds.
  void raster_cut(std::span<const std::uint8_t> bytes) override { raster_sub_block(bytes); }
  void raster_end(bool terminated) override;
  void end_of_stream(std::uint64_t, bool) override {
    if (!let(FrameGate::Block::kOther)) return;
    for (gifstream::Compositor* c : compositing()) c->end();
  }
  // Where the walk stopped: an image whose data the input cut off before they began is taken
  // as one whose data give no pixels.
  void finish();
  // Every image's decoded indices also go to `sink` (null for none), and the decoding goes on
  // past a compositor that stopped.
  void also_indices(gifstream::LzwPixelSink* sink) { indices_ = sink; }
  // From the next block on, no compositor is handed anything; of the images that follow, those
  // numbered n (from 0) with n % every == first are still decoded for the `also_indices` sink,
  // the others not at all. For a caller that knows the frames to come without them.
  void stop_compositing(unsigned every, unsigned first);
  // Each block goes to `gate` (null for none) before the compositors; it must outlive the walk.
  void set_gate(FrameGate* gate) { gate_ = gate; }
  // How the image begun last was taken: composited; after stop_compositing, decoded or not;
  // held back by the gate, and not decoded.
  enum class Taken : std::uint8_t { kComposited, kIndicesOnly, kSkipped, kHeldBack };
  Taken last_image() const { return last_image_; }
  // Where the image composited last begins, and its descriptor.
  std::uint64_t image_offset() const { return image_offset_; }
  const gifstream::ImageDescriptor& image() const { return image_; }

 private:
  void begin_image();
  bool let(FrameGate::Block block) { return gate_ == nullptr || gate_->pass(*this, block); }
  std::span<gifstream::Compositor* const> compositing() const {
    return stopped_ ? std::span<gifstream::Compositor* const>{} : compositors_;
  }

  class Fan final : public gifstream::LzwPixelSink {
   public:
    explicit Fan(const FrameListing& listing) : listing_(listing) {}
    bool pixels(std::span<const std::uint8_t> run) override {
      bool more = true;
      for (gifstream::Compositor* c : listing_.compositing()) more = c->pixels(run) && more;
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
  bool stopped_ = false;    // stop_compositing was called
  unsigned every_ = 1, first_ = 0;
  std::uint64_t images_since_stop_ = 0;
  Taken last_image_ = Taken::kComposited;
  FrameGate* gate_ = nullptr;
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
