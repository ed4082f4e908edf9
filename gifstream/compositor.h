// The picture a GIF shows: each frame drawn over the last on an RGBA canvas of the logical
// screen, as a decoder shows it. Fed the walk's blocks and the LZW decoder's pixel indices as
// they stream; it owns the canvas and one saved area for "restore to previous", nothing else of
// the file. Where decoders part ways, a CompositorProfile says which way to go.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "gifstream/blocks.h"
#include "gifstream/lzw_decoder.h"

namespace gifstream {

// What a profile draws where a frame's index has no colour: a table that lacks the entry, or
// no table at all.
enum class MissingColor : std::uint8_t {
  kNothing,  // the pixel is left as it was
  kBlack,    // opaque black
  kGrey,     // the grey of that number: index i as (i, i, i), opaque
};

// The canvas before the first frame, where that frame does not draw.
enum class CanvasStart : std::uint8_t {
  kTransparent,
  kBackground,  // the background colour of the Global Color Table (see missing_background_white)
  kFirstEntry,  // the first entry of the first frame's color table
};

// The switches on which decoders differ, one per behaviour. quessa(1) lists each profile's.
struct CompositorProfile {
  std::string_view name;
  std::string_view decoder;  // the decoder it models, as messages name it
  CanvasStart canvas_start = CanvasStart::kTransparent;
  // The canvas starts transparent whatever canvas_start says when the first frame has a
  // transparent index.
  bool starts_transparent_under_transparency = false;
  // A background colour that the file does not give (no Global Color Table, or an index
  // beyond it) is opaque white; otherwise transparent.
  bool missing_background_white = false;
  // Disposal 2 (restore to background) fills the frame's area with the background index's
  // colour in the disposed frame's own table; otherwise with transparent.
  bool background_disposal_draws_color = false;
  // ...and with transparent all the same when the disposed frame has a transparent index.
  bool background_disposal_transparent_under_transparency = false;
  // Disposal 3 (restore to previous) on a first frame without a transparent index keeps it;
  // otherwise the canvas as it was before the first frame comes back.
  bool first_frame_restore_keeps = false;
  // Disposal 4, and 5 to 7, are taken as 3 (restore to previous); otherwise as 1 (keep).
  bool disposal_4_restores_previous = false;
  bool disposal_5_to_7_restore_previous = false;
  // A first frame that reaches past the logical screen grows the canvas to hold it; otherwise
  // (and for every later frame) what lies outside the screen is clipped.
  bool first_frame_grows_canvas = false;
  // Delays of at most `short_delay` hundredths are shown for `short_delay_shown`;
  // short_delay < 0: every delay as the file says.
  int short_delay = -1;
  std::uint16_t short_delay_shown = 10;
  // A frame whose data give too few pixels (they end early, hold a code beyond the table, or
  // the file ends inside them) is shown with what it has; otherwise it is dropped, and every
  // frame after it.
  bool short_frame_shown = true;
  // A frame that covers the whole canvas and has no transparent index is drawn on a clear
  // canvas, not over the last: where its data give too few pixels, the canvas is transparent.
  bool covering_frame_drawn_alone = false;
  // A frame drawn over what a shown short frame left is dropped, and every frame after it. What
  // it left is gone under a frame drawn alone, after restore to previous of it, or after restore
  // to background of it or a later frame, when that frame covers the canvas or was drawn on a
  // clear one (where no earlier frame left anything).
  bool frame_over_short_frame_dropped = false;
  MissingColor no_table = MissingColor::kBlack;
  MissingColor beyond_table = MissingColor::kBlack;
};

// As Chromium shows a GIF; its frames are compared with Chromium's (quessa(1) names the version).
inline constexpr CompositorProfile kBrowserProfile{
    .name = "browser",
    .decoder = "Chromium",
    .canvas_start = CanvasStart::kTransparent,
    .starts_transparent_under_transparency = false,
    .missing_background_white = false,
    .background_disposal_draws_color = false,
    .background_disposal_transparent_under_transparency = false,
    .first_frame_restore_keeps = false,
    .disposal_4_restores_previous = true,
    .disposal_5_to_7_restore_previous = false,
    .first_frame_grows_canvas = true,
    .short_delay = 1,
    .short_delay_shown = 10,
    .short_frame_shown = true,
    .covering_frame_drawn_alone = true,
    .frame_over_short_frame_dropped = true,
    .no_table = MissingColor::kBlack,
    .beyond_table = MissingColor::kBlack,
};
// The values of the other two are found by experiment; quessa(1) names the versions.
extern const CompositorProfile kPillowProfile;
extern const CompositorProfile kImageMagickProfile;
inline constexpr std::array<const CompositorProfile*, 3> kCompositorProfiles{
    &kBrowserProfile, &kPillowProfile, &kImageMagickProfile};
// The profile of that name, or null.
const CompositorProfile* find_compositor_profile(std::string_view name);

// The size of a canvas, in pixels.
struct CanvasSize {
  std::uint32_t width = 0, height = 0;
  bool operator==(const CanvasSize&) const = default;
};
// An image's area on a canvas, clipped to it: [left, right) x [top, bottom).
struct CanvasArea {
  std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right == left || bottom == top; }
  bool whole(CanvasSize canvas) const {
    return left == 0 && top == 0 && right == canvas.width && bottom == canvas.height;
  }
};
CanvasArea clipped(const ImageDescriptor& image, CanvasSize canvas);

// Which frames a profile shows, frame after frame: a frame whose data give too few pixels, and
// one drawn over what such a frame left, may end the frames it shows (see short_frame_shown and
// frame_over_short_frame_dropped). What it takes of each frame needs no pixel; the compositor
// keeps one, and ShownFrames one for each profile.
class FrameRun {
 public:
  // The next image begins, on the profile's canvas (the screen, or as the first frame grew it),
  // with the disposal method the profile follows (profile_disposal): the frame before is
  // disposed of. False when the profile drops this frame, and with it every frame after.
  bool begin(const CompositorProfile& profile, const ImageDescriptor& image, unsigned disposal,
             bool transparent, CanvasSize canvas);
  // The frame begun last is drawn alone, on a clear canvas (covering_frame_drawn_alone).
  bool alone() const { return alone_; }
  // Its data are over (`partial`: they gave too few pixels): true when the profile shows it.
  bool end(const CompositorProfile& profile, bool partial);
  bool ended() const { return ended_; }
  bool operator==(const FrameRun&) const = default;

 private:
  bool ended_ = false;
  bool has_previous_ = false;
  ImageDescriptor image_, previous_;
  unsigned disposal_ = 0, previous_disposal_ = 0;
  bool alone_ = false;
  // The canvas holds what a shown short frame left, unless it is clear: no earlier frame left
  // anything on it. The same of the area saved for disposal 3; whether the frame being drawn,
  // and the one shown last, were drawn on a clear canvas.
  bool holds_short_ = false, saved_holds_short_ = false;
  bool clear_ = true, saved_clear_ = true;
  bool on_clear_ = true, previous_on_clear_ = true;
};

// As gif2vornik's --max-pixels: the largest canvas a file may ask for (a 32-bit RGBA bitmap's
// worth, 358 MB).
inline constexpr std::uint64_t kDefaultMaxCanvasPixels = 89'478'485;

// One frame as shown: the whole canvas, row after row, 4 bytes (R, G, B, A) a pixel.
struct Frame {
  std::uint64_t index = 0;  // 0 for the first frame shown
  std::uint32_t width = 0, height = 0;
  std::span<const std::uint8_t> rgba;
  std::uint16_t delay = 0;      // hundredths of a second, as the file says
  std::uint16_t shown_for = 0;  // hundredths of a second, as the profile shows it
  bool partial = false;         // its data gave too few pixels, or the file ends inside it
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // false stops the compositing: every later call then does nothing.
  virtual bool frame(const Frame& frame) = 0;
};

enum class CompositorState : std::uint8_t {
  kRunning,
  kCanvasTooLarge,  // the screen (or a first frame that grows it) is beyond the pixel limit
  kStopped,         // the frame sink refused a frame
};

class Compositor final : public LzwPixelSink {
 public:
  Compositor(const CompositorProfile& profile, FrameSink& frames,
             std::uint64_t max_pixels = kDefaultMaxCanvasPixels)
      : profile_(profile), frames_(frames), max_pixels_(max_pixels) {}

  // The blocks in stream order. Each returns false once the compositing has stopped (state()).
  bool screen(const LogicalScreenDescriptor& screen);
  bool global_color_table(std::span<const std::uint8_t> entries);
  bool graphic_control(const GraphicControlExtension& unit);  // for the next image only
  // An image begins: its descriptor and its Local Color Table (empty for none). The pixels
  // follow through pixels(), the LZW decoder's sink; image_end() closes it.
  bool image(const ImageDescriptor& image, std::span<const std::uint8_t> local_table);
  bool pixels(std::span<const std::uint8_t> run) override;
  // The image's data are over (a raster cut short whose pixels are all there is whole).
  bool image_end();
  // After the last block, or where the walk stopped: an image still open is cut.
  bool end();

  CompositorState state() const { return state_; }
  std::uint64_t frames_shown() const { return shown_; }
  // The pixels of the canvas asked for last (beyond the limit when kCanvasTooLarge).
  std::uint64_t wanted_pixels() const { return wanted_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // Everything it holds is as `other` holds it (the canvas, the saved area, the frame shown
  // last, what it knows of the file): fed the same blocks from here on, both show the same
  // frames. The profiles are the same too.
  bool same_state(const Compositor& other) const;
  // Takes on all that `other` holds, as if it had been fed the blocks `other` was; of the same
  // profile. Its own sink gets the frames from here on.
  void adopt(const Compositor& other);

 private:
  template <typename C>
  static auto state_of(C& c);
  bool allocate(std::uint32_t width, std::uint32_t height);
  void fill(std::uint32_t left, std::uint32_t top, std::uint32_t right, std::uint32_t bottom,
            std::uint32_t rgba);
  void dispose();
  bool drawn_gap() const { return gap_ != MissingColor::kNothing; }
  bool show(bool partial);

  const CompositorProfile& profile_;
  FrameSink& frames_;
  std::uint64_t max_pixels_;
  CompositorState state_ = CompositorState::kRunning;

  std::uint32_t width_ = 0, height_ = 0;
  std::uint64_t wanted_ = 0;
  std::vector<std::uint8_t> canvas_;
  std::vector<std::uint8_t> saved_;  // the area under a frame to restore; allocated when needed
  std::uint8_t background_index_ = 0;
  std::uint32_t background_ = 0;  // packed as the canvas bytes: R, G, B, A in memory order
  std::size_t entries_ = 0;       // of the table of the image being drawn
  MissingColor gap_ = MissingColor::kNothing;  // what its indices beyond `entries_` draw
  std::array<std::uint32_t, kMaxColorEntries> global_{};
  std::size_t global_entries_ = 0;
  bool has_global_ = false;

  // The graphic control for the next image.
  bool pending_control_ = false;
  GraphicControlExtension control_;

  // The image being drawn.
  bool in_image_ = false;
  ImageDescriptor image_;
  std::array<std::uint32_t, kMaxColorEntries> palette_{};
  std::array<bool, kMaxColorEntries> drawn_{};      // false: the index leaves the pixel as it was
  bool every_index_drawn_ = false;                  // drawn_ holds no false
  std::uint32_t clip_right_ = 0, clip_bottom_ = 0;  // the frame's area on the canvas, clipped
  std::uint32_t x_ = 0, stream_row_ = 0;
  std::uint64_t pixels_left_ = 0;
  unsigned disposal_ = 0;
  std::uint16_t delay_ = 0;
  bool transparent_ = false;

  // The frame shown last, until the next one begins, for its disposal.
  bool has_previous_ = false;
  ImageDescriptor previous_;
  unsigned previous_disposal_ = 0;
  bool previous_transparent_ = false;
  FrameRun run_;  // which frames are shown
  std::uint64_t images_ = 0;
  std::uint64_t shown_ = 0;
};

}  // namespace gifstream
