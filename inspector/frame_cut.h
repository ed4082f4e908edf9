// What dropping frames does to the frames that stay: the input is composited twice in lockstep
// under the browser profile, once whole and once without the frames the edits drop, and each
// frame kept is compared as shown. A kept frame that would show differently (it was drawn over a
// frame dropped) is drawn anew: the smallest rectangle that makes it show as before, coded with
// the LZW encoder. The same walk runs twice, first to find the frames drawn anew and any that
// cannot be, then beside the copy's walk to write them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gifstream/compositor.h"
#include "gifstream/streams.h"
#include "inspector/edits.h"
#include "inspector/frame_listing.h"
#include "inspector/listing.h"
#include "inspector/options.h"

namespace inspector {

struct CutFindings {
  std::uint64_t frames = 0;            // Image Descriptors in the input
  std::uint64_t kept = 0;              // of them, frames the copy keeps
  std::vector<std::uint64_t> redrawn;  // frames kept that are drawn anew, in order
  std::uint64_t changed = 0;           // the first kept frame that cannot be made to show as before
  std::string why;                     // why not, for the line that says so
  bool composited = true;              // false: the canvas is beyond the compositor's limit
};

// The frame a compositor showed last; the view lasts until its next image begins.
class LastShown final : public gifstream::FrameSink {
 public:
  bool frame(const gifstream::Frame& frame) override;
  // Whether a frame was shown since the last call.
  bool take();
  bool same(const LastShown& other) const;
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::span<const std::uint8_t> rgba() const { return rgba_; }

 private:
  bool shown_ = false;
  std::uint32_t width_ = 0, height_ = 0;
  std::span<const std::uint8_t> rgba_;
};

// Hands every block to the whole input's compositor and the blocks of the frames kept to the
// other's. A graphic control block goes with the image that follows it, as the walk pairs them.
// With `out`, the image of each frame drawn anew is written there when its data end (the walk
// of the copy holds the input's).
class CutListing final : public DiscardedListing {
 public:
  CutListing(const Edits& edits, gifstream::ByteSink* out);

  void attach(const gifstream::Reader* in) override;
  void logical_screen(const gifstream::LogicalScreenDescriptor& screen) override;
  void global_color_table(std::span<const std::uint8_t> entries) override;
  void graphic_control(const gifstream::GraphicControlExtension& unit) override;
  void image_start() override;
  void image_descriptor(const gifstream::ImageDescriptor& image) override;
  void local_color_table(const gifstream::ImageDescriptor& image,
                         std::span<const std::uint8_t> entries) override;
  void lzw_code_size(std::uint8_t code_size) override;
  void raster_sub_block(std::span<const std::uint8_t> sub_block) override;
  void raster_cut(std::span<const std::uint8_t> bytes) override;
  void raster_end(bool terminated) override;
  void end_of_stream(std::uint64_t offset, bool trailer) override;
  // Where the walk stopped inside an image.
  void finish();

  CutFindings findings() const;
  bool write_failed() const { return write_failed_; }

 private:
  void compare(bool terminated);
  // Frame findings_.frames anew over what the cut compositor holds before it; false, with
  // findings_.why, when it cannot be made to show as the whole input's. `has_control`: the
  // frame has a graphic control block, control_.
  bool redraw(bool has_control);

  const Edits& edits_;
  gifstream::ByteSink* out_;
  LastShown whole_shown_, cut_shown_;
  gifstream::Compositor whole_compositor_{gifstream::kBrowserProfile, whole_shown_};
  std::optional<gifstream::Compositor> cut_compositor_;
  std::optional<gifstream::Compositor> before_;  // the cut one as the kept frame began
  FrameListing whole_{whole_compositor_};
  std::optional<FrameListing> cut_;
  bool kept_ = false;
  bool has_global_ = false;
  std::vector<std::uint8_t> global_, local_;      // as read, 3 bytes an entry
  gifstream::GraphicControlExtension control_{};  // the frame's, the last one read
  bool has_control_ = false;
  gifstream::ImageDescriptor image_{};
  std::vector<std::uint8_t> indices_;  // of the rectangle drawn anew
  bool write_failed_ = false;
  CutFindings findings_;
};

// Walks the whole of `input` as the copy's walk will, with the strips of `options`.
CutFindings find_cut_changes(gifstream::ByteSource& input, const Options& options);

}  // namespace inspector
