// The rules of the compositor's profiles that need no pixels: which frames a profile shows and
// for how long, how it takes a disposal method and how large its canvas is, and which features
// of a file can make the profiles composite different pixels. The compositor follows the same
// rules; the checker and the JSON listing read them without compositing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "gifstream/blocks.h"
#include "gifstream/compositor.h"

namespace gifstream {

// The most profiles one tally or scan follows: those of kCompositorProfiles.
inline constexpr std::size_t kMaxProfiles = kCompositorProfiles.size();

// The hundredths of a second a profile shows a frame whose delay is `delay` for.
constexpr std::uint16_t shown_for(const CompositorProfile& profile, std::uint16_t delay) {
  return profile.short_delay >= 0 && delay <= profile.short_delay ? profile.short_delay_shown
                                                                  : delay;
}

// The disposal method a profile follows for a frame, 0 to 3: the Disposal Method field as the
// file gives it, with 4 to 7 taken as 3 or 1, and a first frame's 3 as 1 where it keeps it.
constexpr unsigned profile_disposal(const CompositorProfile& profile, unsigned disposal, bool first,
                                    bool transparent) {
  if (disposal == 4 && profile.disposal_4_restores_previous) disposal = 3;
  if (disposal >= 5 && profile.disposal_5_to_7_restore_previous) disposal = 3;
  if (disposal >= 4) disposal = 1;
  if (first && disposal == 3 && profile.first_frame_restore_keeps && !transparent) disposal = 1;
  return disposal;
}

// A frame is partial when its data gave fewer of its pixels than it has (an image whose data
// cannot be decoded gives none).
constexpr bool frame_partial(std::uint64_t pixels_given, std::uint64_t pixel_count) {
  return pixels_given < pixel_count;
}

// The canvas a profile composites on: the logical screen, grown to hold a first frame that
// reaches past it where the profile grows it.
CanvasSize profile_canvas(const CompositorProfile& profile, CanvasSize screen,
                          const ImageDescriptor& first);

// What the walk and the decoding tell of one image once its data are over.
struct ImageFacts {
  ImageDescriptor image;
  unsigned disposal = 0;     // of its graphic control, 0 without one
  bool transparent = false;  // its graphic control's Transparent Color Flag
  std::size_t entries = 0;   // of the color table in use; 0 for none
  int max_index = -1;        // the largest pixel index of its data, -1 for none
  bool partial = false;
};

// Which frames each profile shows, and for how long: fed each image whose data are over (one
// whose LZW minimum code size was read), in file order.
class ShownFrames {
 public:
  ShownFrames() : ShownFrames(kCompositorProfiles) {}
  explicit ShownFrames(std::span<const CompositorProfile* const> profiles);

  // The logical screen, before the first frame.
  void screen(CanvasSize screen) { screen_ = screen; }
  // An image whose data are over; delay: of its graphic control, 0 without one.
  void frame(const ImageFacts& image, std::uint16_t delay);

  std::span<const CompositorProfile* const> profiles() const { return profiles_; }
  // Of the frame fed last, by the index of its profile: whether it is shown, and for how long.
  bool shown(std::size_t profile) const { return shown_[profile]; }
  std::uint16_t shown_for(std::size_t profile) const { return shown_for_[profile]; }
  // Of every frame fed: the frames shown, and the hundredths of a second they are shown for.
  std::uint64_t frames(std::size_t profile) const { return frames_[profile]; }
  std::uint64_t time(std::size_t profile) const { return time_[profile]; }

 private:
  std::span<const CompositorProfile* const> profiles_;
  CanvasSize screen_;
  std::array<CanvasSize, kMaxProfiles> canvas_{};
  std::array<FrameRun, kMaxProfiles> runs_{};
  std::uint64_t fed_ = 0;
  std::array<bool, kMaxProfiles> shown_{};
  std::array<std::uint16_t, kMaxProfiles> shown_for_{};
  std::array<std::uint64_t, kMaxProfiles> frames_{}, time_{};
};

// Which switches of the profiles can change a pixel of a file: fed the file's figures in order,
// it tells, frame by frame, whether that frame may be composited differently by some profile.
// It errs on one side only: a frame it passes is composited alike by every profile, while one it
// names may still come out alike (a colour that happens to match, a difference painted over).
// Frame counts and times are ShownFrames' part; a partial frame's pixels count where all the
// profiles show it.
class SwitchScan {
 public:
  SwitchScan() : SwitchScan(kCompositorProfiles) {}
  explicit SwitchScan(std::span<const CompositorProfile* const> profiles);

  // has_global: a Global Color Table of `global_entries` entries was read.
  void screen(const LogicalScreenDescriptor& screen, bool has_global, std::size_t global_entries);
  // The next image whose data are over: true when its frame may differ between the profiles.
  bool frame(const ImageFacts& image);

 private:
  // What a profile fills an area with, as far as the switches tell it apart.
  enum class Fill : std::uint8_t {
    kTransparent,
    kBackground,   // the background colour of the Global Color Table
    kWhite,        // opaque white for a background the file does not give
    kFirstEntry,   // the first entry of the first frame's table
    kTableColour,  // the background index's entry in the disposed frame's table
    kBlack,
    kGrey,
  };
  template <typename F>
  bool all_alike(F value) const;
  MissingColor gap(std::size_t profile, const ImageFacts& image) const;
  Fill start_fill(std::size_t profile, const ImageFacts& first) const;
  Fill disposal_fill(std::size_t profile, const ImageFacts& image) const;
  // The frame draws an opaque pixel over each of the area's.
  bool covers(const ImageFacts& image, std::uint32_t left, std::uint32_t top, std::uint32_t right,
              std::uint32_t bottom) const;
  bool draws_gap(const ImageFacts& image) const {
    return image.max_index >= 0 && static_cast<std::size_t>(image.max_index) >= image.entries;
  }

  std::span<const CompositorProfile* const> profiles_;
  LogicalScreenDescriptor screen_;
  bool has_background_ = false;
  std::uint64_t frames_ = 0;
  CanvasSize canvas_;  // of the first profile
  bool sizes_differ_ = false;
  bool start_differs_ = false;  // the canvases before the first frame
  // The frame before may have been composited differently: a difference stays until painted
  // over.
  bool canvases_differ_ = false;
  // The disposal of the frame before may leave its area different between the profiles.
  bool disposal_differs_ = false;
  ImageDescriptor previous_;
};

}  // namespace gifstream
