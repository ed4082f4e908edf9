/*
 * Works out how animation frames play under several compositor profiles, without touching pixels.
 * FrameRun follows one profile's canvas through begin() and then end() for a frame, keeping flags
 * for whether it is clear and whether it holds a partial image. ShownFrames drives one such run
 * per profile and adds up shown frames and their time. SwitchScan instead compares the profiles
 * with each other and says, frame by frame, whether the canvases differ; it needs screen() before
 * the first frame(), and frames in stream order, because what a frame leaves behind decides the
 * next answer.
 */
#include "gifstream/profile_rules.h"

#include <algorithm>

namespace gifstream {

CanvasSize profile_canvas(const CompositorProfile& profile, CanvasSize screen,
                          const ImageDescriptor& first) {
  // Without growth the first frame is cut to the screen. With it, a 100 wide screen and a first
  // frame at left 90, width 20, give a canvas 110 wide.
  if (!profile.first_frame_grows_canvas) return screen;
  return {std::max<std::uint32_t>(screen.width, std::uint32_t{first.left} + first.width),
          std::max<std::uint32_t>(screen.height, std::uint32_t{first.top} + first.height)};
}

CanvasArea clipped(const ImageDescriptor& image, CanvasSize canvas) {
  const auto right = std::min<std::uint32_t>(std::uint32_t{image.left} + image.width, canvas.width);
  const auto bottom =
      std::min<std::uint32_t>(std::uint32_t{image.top} + image.height, canvas.height);
  // The left and top edges are held to the clipped right and bottom, so a frame wholly outside
  // gives an empty area, not an inverted one: left 120 on a canvas 100 wide becomes 100 to 100.
  return {std::min<std::uint32_t>(image.left, right), std::min<std::uint32_t>(image.top, bottom),
          right, bottom};
}

bool FrameRun::begin(const CompositorProfile& profile, const ImageDescriptor& image,
                     unsigned disposal, bool transparent, CanvasSize canvas) {
  if (ended_) return false;
  if (has_previous_) {
    if (previous_disposal_ == 2) {
      // Erasing the previous rectangle clears the whole canvas if it spanned it, or if that frame
      // was drawn on a clear canvas and so left nothing outside itself. Otherwise older pixels may
      // remain, and a short frame among them still counts.
      if (clipped(previous_, canvas).whole(canvas) || previous_on_clear_) {
        clear_ = true;
        holds_short_ = false;
      }
    } else if (previous_disposal_ == 3) {
      holds_short_ = saved_holds_short_;
      clear_ = saved_clear_;
    }
  }
  alone_ =
      profile.covering_frame_drawn_alone && !transparent && clipped(image, canvas).whole(canvas);
  if (holds_short_ && !alone_ && profile.frame_over_short_frame_dropped) {
    ended_ = true;
    return false;
  }
  // Saved after the previous disposal has been applied, so this is the state under the new frame.
  // Saving earlier would overwrite what a previous disposal 3 still has to restore.
  if (disposal == 3) {
    saved_holds_short_ = holds_short_;
    saved_clear_ = clear_;
  }
  on_clear_ = clear_ || alone_;
  image_ = image;
  disposal_ = disposal;
  return true;
}

bool FrameRun::end(const CompositorProfile& profile, bool partial) {
  has_previous_ = true;
  previous_ = image_;
  previous_disposal_ = disposal_;
  // A partial frame that the profile does not show ends the run for good: begin() refuses whatever
  // follows.
  if (partial && !profile.short_frame_shown) {
    ended_ = true;
    return false;
  }
  holds_short_ = partial;
  clear_ = false;
  previous_on_clear_ = on_clear_;
  return true;
}

ShownFrames::ShownFrames(std::span<const CompositorProfile* const> profiles)
    : profiles_(profiles.first(std::min(profiles.size(), kMaxProfiles))) {}

void ShownFrames::frame(const ImageFacts& image, std::uint16_t delay) {
  const bool first = fed_++ == 0;
  for (std::size_t i = 0; i < profiles_.size(); ++i) {
    const CompositorProfile& p = *profiles_[i];
    if (first) canvas_[i] = profile_canvas(p, screen_, image.image);
    // The && keeps end() from running for a frame that begin() refused, so a dropped frame never
    // becomes the previous one.
    shown_[i] = runs_[i].begin(p, image.image,
                               profile_disposal(p, image.disposal, first, image.transparent),
                               image.transparent, canvas_[i]) &&
                runs_[i].end(p, image.partial);
    shown_for_[i] = shown_[i] ? gifstream::shown_for(p, delay) : 0;
    if (!shown_[i]) continue;
    ++frames_[i];
    time_[i] += shown_for_[i];
  }
}

SwitchScan::SwitchScan(std::span<const CompositorProfile* const> profiles)
    : profiles_(profiles.first(std::min(profiles.size(), kMaxProfiles))) {}

void SwitchScan::screen(const LogicalScreenDescriptor& screen, bool has_global,
                        std::size_t global_entries) {
  screen_ = screen;
  has_background_ = has_global && screen.background_color_index < global_entries;
}

template <typename F>
bool SwitchScan::all_alike(F value) const {
  // Comparing with profile 0 is enough, as equality carries over; a single profile is alike by
  // definition.
  for (std::size_t i = 1; i < profiles_.size(); ++i) {
    if (!(value(i) == value(0))) return false;
  }
  return true;
}

MissingColor SwitchScan::gap(std::size_t profile, const ImageFacts& image) const {
  return image.entries != 0 ? profiles_[profile]->beyond_table : profiles_[profile]->no_table;
}

SwitchScan::Fill SwitchScan::start_fill(std::size_t profile, const ImageFacts& first) const {
  const CompositorProfile& p = *profiles_[profile];
  if (first.transparent && p.starts_transparent_under_transparency) return Fill::kTransparent;
  switch (p.canvas_start) {
    case CanvasStart::kTransparent:
      return Fill::kTransparent;
    case CanvasStart::kBackground:
      if (has_background_) return Fill::kBackground;
      return p.missing_background_white ? Fill::kWhite : Fill::kTransparent;
    case CanvasStart::kFirstEntry:
      break;
  }
  if (first.entries != 0) return Fill::kFirstEntry;
  // No table: the entry is the colour of a missing one, and the grey of index 0 is black.
  return p.no_table == MissingColor::kNothing ? Fill::kTransparent : Fill::kBlack;
}

SwitchScan::Fill SwitchScan::disposal_fill(std::size_t profile, const ImageFacts& image) const {
  const CompositorProfile& p = *profiles_[profile];
  if (!p.background_disposal_draws_color) return Fill::kTransparent;
  if (image.transparent && p.background_disposal_transparent_under_transparency)
    return Fill::kTransparent;
  // Profiles that get this far use the same table entry, so they agree whatever its colour. Beyond
  // the table, each falls back on its own rule for missing colours.
  if (screen_.background_color_index < image.entries) return Fill::kTableColour;
  switch (gap(profile, image)) {
    case MissingColor::kNothing:
      return Fill::kTransparent;
    case MissingColor::kBlack:
      return Fill::kBlack;
    case MissingColor::kGrey:
      return Fill::kGrey;
  }
  return Fill::kGrey;
}

bool SwitchScan::covers(const ImageFacts& image, std::uint32_t left, std::uint32_t top,
                        std::uint32_t right, std::uint32_t bottom) const {
  const ImageDescriptor& d = image.image;
  if (image.transparent || image.partial) return false;
  // An index that a profile leaves undrawn.
  for (std::size_t i = 0; i < profiles_.size(); ++i) {
    if (gap(i, image) == MissingColor::kNothing && draws_gap(image)) return false;
  }
  return d.left <= left && d.top <= top && std::uint32_t{d.left} + d.width >= right &&
         std::uint32_t{d.top} + d.height >= bottom;
}

bool SwitchScan::frame(const ImageFacts& image) {
  const bool first = frames_++ == 0;
  bool differs = false;
  if (first) {
    const CanvasSize screen{screen_.width, screen_.height};
    // Settled once, on the first frame. Canvases of different size make this and all later frames
    // differ, whatever they draw.
    sizes_differ_ = !all_alike(
        [&](std::size_t i) { return profile_canvas(*profiles_[i], screen, image.image); });
    canvas_ = profile_canvas(*profiles_[0], screen, image.image);
    start_differs_ = !all_alike([&](std::size_t i) { return start_fill(i, image); });
    differs =
        sizes_differ_ || (start_differs_ && !covers(image, 0, 0, screen.width, screen.height));
  } else {
    const ImageDescriptor& d = previous_;
    // An earlier difference is hidden only by a frame that surely paints over it: the whole canvas
    // for one in the picture, just the previous rectangle for one left by disposal.
    differs = sizes_differ_ ||
              (canvases_differ_ && !covers(image, 0, 0, canvas_.width, canvas_.height)) ||
              (disposal_differs_ && !covers(image, d.left, d.top, std::uint32_t{d.left} + d.width,
                                            std::uint32_t{d.top} + d.height));
  }
  if (draws_gap(image) && !all_alike([&](std::size_t i) { return gap(i, image); })) differs = true;
  // A frame drawn alone, on a clear canvas, shows it where it does not draw.
  const bool whole = clipped(image.image, canvas_).whole(canvas_) && !image.transparent;
  if (whole &&
      !all_alike([&](std::size_t i) { return profiles_[i]->covering_frame_drawn_alone; }) &&
      !covers(image, 0, 0, canvas_.width, canvas_.height))
    differs = true;
  // The canvas under this frame, which disposal 3 brings back.
  const bool under_differs = first ? start_differs_ : canvases_differ_ || disposal_differs_;
  // Stored after under_differs has read the old value, which describes the canvas before this
  // frame.
  canvases_differ_ = differs;

  // What its disposal leaves for the next frame.
  const auto disposal = [&](std::size_t i) {
    return profile_disposal(*profiles_[i], image.disposal, first, image.transparent);
  };
  if (!all_alike(disposal)) {
    disposal_differs_ = true;
  } else if (disposal(0) == 2) {
    disposal_differs_ = !all_alike([&](std::size_t i) { return disposal_fill(i, image); });
  } else {
    // Disposal 3 brings back the canvas under the frame, along with any difference it had. Other
    // shared disposals leave the picture in place, where canvases_differ_ already accounts for it.
    disposal_differs_ = disposal(0) == 3 && under_differs;
  }
  previous_ = image.image;
  return differs;
}

}  // namespace gifstream
