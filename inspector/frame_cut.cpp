#include "inspector/frame_cut.h"

#include <algorithm>
#include <utility>

#include "gifstream/compositor.h"
#include "inspector/frame_listing.h"
#include "inspector/listing.h"
#include "inspector/walk.h"

namespace inspector {
namespace {

// The frame a compositor showed last; the view lasts until its next image begins.
class LastShown final : public gifstream::FrameSink {
 public:
  bool frame(const gifstream::Frame& frame) override {
    shown_ = true;
    width_ = frame.width;
    rgba_ = frame.rgba;
    return true;
  }
  // Whether a frame was shown since the last call.
  bool take() { return std::exchange(shown_, false); }
  bool same(const LastShown& other) const {
    return width_ == other.width_ &&
           std::equal(rgba_.begin(), rgba_.end(), other.rgba_.begin(), other.rgba_.end());
  }

 private:
  bool shown_ = false;
  std::uint32_t width_ = 0;
  std::span<const std::uint8_t> rgba_;
};

// Hands every block to the whole input's compositor and the blocks of the frames kept to the
// other's. A graphic control block goes with the image that follows it, as the walk pairs them.
class CutListing final : public DiscardedListing {
 public:
  explicit CutListing(const Edits& edits) : edits_(edits) {}

  void attach(const gifstream::Reader* in) override {
    Listing::attach(in);
    whole_.attach(in);
    cut_.attach(in);
  }
  void logical_screen(const gifstream::LogicalScreenDescriptor& screen) override {
    whole_.logical_screen(screen);
    cut_.logical_screen(screen);
  }
  void global_color_table(std::span<const std::uint8_t> entries) override {
    whole_.global_color_table(entries);
    cut_.global_color_table(entries);
  }
  void graphic_control(const gifstream::GraphicControlExtension& unit) override {
    whole_.graphic_control(unit);
    if (!edits_.drops(findings_.frames + 1)) cut_.graphic_control(unit);
  }
  void image_start() override {
    kept_ = !edits_.drops(findings_.frames + 1);
    whole_.image_start();
    if (kept_) cut_.image_start();
  }
  void image_descriptor(const gifstream::ImageDescriptor& image) override {
    ++findings_.frames;
    if (kept_) ++findings_.kept;
    whole_.image_descriptor(image);
    if (kept_) cut_.image_descriptor(image);
  }
  void local_color_table(const gifstream::ImageDescriptor& image,
                         std::span<const std::uint8_t> entries) override {
    whole_.local_color_table(image, entries);
    if (kept_) cut_.local_color_table(image, entries);
  }
  void lzw_code_size(std::uint8_t code_size) override {
    whole_.lzw_code_size(code_size);
    if (kept_) cut_.lzw_code_size(code_size);
  }
  void raster_sub_block(std::span<const std::uint8_t> sub_block) override {
    whole_.raster_sub_block(sub_block);
    if (kept_) cut_.raster_sub_block(sub_block);
  }
  void raster_cut(std::span<const std::uint8_t> bytes) override {
    whole_.raster_cut(bytes);
    if (kept_) cut_.raster_cut(bytes);
  }
  void raster_end(bool terminated) override {
    whole_.raster_end(terminated);
    if (kept_) cut_.raster_end(terminated);
    compare();
  }
  void end_of_stream(std::uint64_t offset, bool trailer) override {
    whole_.end_of_stream(offset, trailer);
    cut_.end_of_stream(offset, trailer);
    compare();
  }
  // Where the walk stopped inside an image.
  void finish() {
    whole_.finish();
    cut_.finish();
    compare();
  }

  CutFindings findings() const {
    CutFindings f = findings_;
    f.composited = whole_compositor_.state() != gifstream::CompositorState::kCanvasTooLarge &&
                   cut_compositor_.state() != gifstream::CompositorState::kCanvasTooLarge;
    return f;
  }

 private:
  // After an image: the frame each compositor showed of it, if any.
  void compare() {
    const bool whole = whole_shown_.take();
    const bool cut = cut_shown_.take();
    if (!kept_ || findings_.changed != 0) return;
    if (whole != cut || (whole && !whole_shown_.same(cut_shown_)))
      findings_.changed = findings_.frames;
  }

  const Edits& edits_;
  LastShown whole_shown_, cut_shown_;
  gifstream::Compositor whole_compositor_{gifstream::kBrowserProfile, whole_shown_};
  gifstream::Compositor cut_compositor_{gifstream::kBrowserProfile, cut_shown_};
  FrameListing whole_{whole_compositor_};
  FrameListing cut_{cut_compositor_};
  bool kept_ = false;
  CutFindings findings_;
};

}  // namespace

CutFindings find_cut_changes(gifstream::ByteSource& input, const Edits& edits) {
  CutListing listing(edits);
  (void)inspect(input, listing, nullptr, Options{}, "");
  listing.finish();
  return listing.findings();
}

}  // namespace inspector
