/*
 * Draws a GIF's images one after another on a single RGBA canvas and hands the whole canvas to the
 * sink after each image that the profile shows. Calls follow the stream: screen(),
 * global_color_table() if there is one, then for each image graphic_control(), image(), pixels()
 * and image_end(), with end() last. image() first disposes of the frame before, then sets up the
 * palette and saves what a later restore needs; pixels() writes colours through that palette. Once
 * the state leaves kRunning, these calls return false and change nothing.
 */
#include "gifstream/compositor.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "gifstream/profile_rules.h"

namespace gifstream {
namespace {

constexpr std::size_t kPixelBytes = 4;
constexpr std::uint8_t kOpaque = 0xFF;

// A pixel packed so that copying the word writes R, G, B, A in memory order.
std::uint32_t pack(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha) {
  const std::array<std::uint8_t, kPixelBytes> bytes{red, green, blue, alpha};
  std::uint32_t word = 0;
  std::memcpy(&word, bytes.data(), kPixelBytes);
  return word;
}

const std::uint32_t kOpaqueBlack = pack(0, 0, 0, kOpaque);

// Entries as read (3 bytes each) into packed opaque pixels; returns their count.
std::size_t unpack_table(std::span<const std::uint8_t> entries,
                         std::array<std::uint32_t, kMaxColorEntries>& out) {
  // Bytes that do not make up a whole entry are ignored. Slots from n on keep whatever they held,
  // so callers must go by the count.
  const std::size_t n = std::min(entries.size() / kColorEntrySize, kMaxColorEntries);
  for (std::size_t i = 0; i < n; ++i) {
    const auto* e = entries.data() + i * kColorEntrySize;
    out[i] = pack(e[0], e[1], e[2], kOpaque);
  }
  return n;
}

// The area of an image on the canvas, clipped to it: [left, right) x [top, bottom).
struct Area {
  std::uint32_t left, top, right, bottom;
  std::size_t row_bytes() const { return std::size_t{right - left} * kPixelBytes; }
  bool empty() const { return right == left || bottom == top; }
};

Area clipped(const ImageDescriptor& image, std::uint32_t width, std::uint32_t height) {
  const CanvasArea a = gifstream::clipped(image, {width, height});
  return {a.left, a.top, a.right, a.bottom};
}

}  // namespace

// Found by experiment on small fixtures (quessa(1) names the versions).
const CompositorProfile kPillowProfile{
    .name = "pillow",
    .decoder = "Pillow",
    .canvas_start = CanvasStart::kFirstEntry,
    .starts_transparent_under_transparency = true,
    .missing_background_white = false,
    .background_disposal_draws_color = true,
    .background_disposal_transparent_under_transparency = true,
    .first_frame_restore_keeps = true,
    .disposal_4_restores_previous = true,
    .disposal_5_to_7_restore_previous = true,
    .first_frame_grows_canvas = true,
    .short_delay = -1,
    .short_delay_shown = 10,
    .short_frame_shown = false,
    .covering_frame_drawn_alone = false,
    .frame_over_short_frame_dropped = false,
    .no_table = MissingColor::kGrey,
    .beyond_table = MissingColor::kGrey,
};

const CompositorProfile kImageMagickProfile{
    .name = "imagemagick",
    .decoder = "ImageMagick",
    .canvas_start = CanvasStart::kBackground,
    .starts_transparent_under_transparency = true,
    .missing_background_white = true,
    .background_disposal_draws_color = false,
    .background_disposal_transparent_under_transparency = false,
    .first_frame_restore_keeps = false,
    .disposal_4_restores_previous = false,
    .disposal_5_to_7_restore_previous = false,
    .first_frame_grows_canvas = false,
    .short_delay = -1,
    .short_delay_shown = 10,
    .short_frame_shown = false,
    .covering_frame_drawn_alone = false,
    .frame_over_short_frame_dropped = false,
    .no_table = MissingColor::kBlack,
    .beyond_table = MissingColor::kBlack,
};

const CompositorProfile* find_compositor_profile(std::string_view name) {
  for (const CompositorProfile* p : kCompositorProfiles) {
    if (p->name == name) return p;
  }
  return nullptr;
}

// Every member but the profile and the sink, the canvas last (the dearest to compare).
template <typename C>
auto Compositor::state_of(C& c) {
  // adopt() assigns through these references and same_state() compares them, so a member added to
  // the class but not listed here would be neither copied nor compared. The comparison stops at
  // the first difference.
  return std::tie(c.state_, c.max_pixels_, c.width_, c.height_, c.wanted_, c.background_index_,
                  c.background_, c.entries_, c.gap_, c.global_entries_, c.has_global_,
                  c.pending_control_, c.control_, c.in_image_, c.image_, c.every_index_drawn_,
                  c.clip_right_, c.clip_bottom_, c.x_, c.stream_row_, c.pixels_left_, c.disposal_,
                  c.delay_, c.transparent_, c.has_previous_, c.previous_, c.previous_disposal_,
                  c.previous_transparent_, c.run_, c.images_, c.shown_, c.global_, c.palette_,
                  c.drawn_, c.saved_, c.canvas_);
}

bool Compositor::same_state(const Compositor& other) const {
  // Profiles are compared by address: two with equal fields still count as different.
  return &profile_ == &other.profile_ && state_of(*this) == state_of(other);
}

// profile_ is a reference and cannot be rebound, so `other` must have the same profile; the pixel
// limit is copied along.
void Compositor::adopt(const Compositor& other) { state_of(*this) = state_of(other); }

bool Compositor::allocate(std::uint32_t width, std::uint32_t height) {
  // Widened before multiplying, as the product of two 32-bit sides may not fit in 32 bits. Set
  // before the check so that wanted_pixels() can report a refused size.
  wanted_ = std::uint64_t{width} * height;
  if (wanted_ > max_pixels_) {
    state_ = CompositorState::kCanvasTooLarge;
    return false;
  }
  width_ = width;
  height_ = height;
  canvas_.assign(std::size_t{width} * height * kPixelBytes, 0);
  return true;
}

bool Compositor::screen(const LogicalScreenDescriptor& screen) {
  if (state_ != CompositorState::kRunning) return false;
  background_index_ = screen.background_color_index;
  background_ = profile_.missing_background_white ? pack(kOpaque, kOpaque, kOpaque, kOpaque) : 0;
  return allocate(screen.width, screen.height);
}

bool Compositor::global_color_table(std::span<const std::uint8_t> entries) {
  if (state_ != CompositorState::kRunning) return false;
  global_entries_ = unpack_table(entries, global_);
  has_global_ = true;
  // Needs the index from screen(), so that call comes first. An index past the entries read keeps
  // the missing-background colour set there.
  if (background_index_ < global_entries_) background_ = global_[background_index_];
  return true;
}

bool Compositor::graphic_control(const GraphicControlExtension& unit) {
  if (state_ != CompositorState::kRunning) return false;
  control_ = unit;
  pending_control_ = true;
  return true;
}

void Compositor::fill(std::uint32_t left, std::uint32_t top, std::uint32_t right,
                      std::uint32_t bottom, std::uint32_t rgba) {
  for (std::uint32_t y = top; y < bottom; ++y) {
    std::uint8_t* row = canvas_.data() + (std::size_t{y} * width_ + left) * kPixelBytes;
    for (std::uint32_t x = left; x < right; ++x, row += kPixelBytes)
      std::memcpy(row, &rgba, kPixelBytes);
  }
}

// Undoes the frame before as its disposal method asks; methods other than 2 and 3 leave the canvas
// alone. Must run before image() overwrites palette_, entries_, gap_ or saved_.
void Compositor::dispose() {
  const Area a = clipped(previous_, width_, height_);
  if (previous_disposal_ == 2) {
    // The palette is still the disposed frame's.
    std::uint32_t color = 0;
    // An index past the table still has a colour here when the profile fills gaps, since image()
    // wrote one into each slot the table lacked.
    if (profile_.background_disposal_draws_color && (background_index_ < entries_ || drawn_gap()))
      color = palette_[background_index_];
    if (previous_transparent_ && profile_.background_disposal_transparent_under_transparency)
      color = 0;
    fill(a.left, a.top, a.right, a.bottom, color);
  } else if (previous_disposal_ == 3) {
    const std::uint8_t* from = saved_.data();
    for (std::uint32_t y = a.top; y < a.bottom && !a.empty(); ++y, from += a.row_bytes())
      std::memcpy(canvas_.data() + (std::size_t{y} * width_ + a.left) * kPixelBytes, from,
                  a.row_bytes());
  }
}

bool Compositor::show(bool partial) {
  const std::uint16_t delay = delay_;
  Frame f;
  f.index = shown_;
  f.width = width_;
  f.height = height_;
  // A view, not a copy: it shows this frame only until the canvas is drawn on again, so a sink
  // that keeps frames has to copy the bytes.
  f.rgba = canvas_;
  f.delay = delay;
  f.shown_for = shown_for(profile_, delay);
  f.partial = partial;
  ++shown_;
  if (!frames_.frame(f)) state_ = CompositorState::kStopped;
  return state_ == CompositorState::kRunning;
}

bool Compositor::image(const ImageDescriptor& image, std::span<const std::uint8_t> local_table) {
  if (state_ != CompositorState::kRunning) return false;
  // True, not false: the compositor is still running, but the profile shows no more frames. No
  // image is opened, so the pixels that follow are ignored.
  if (run_.ended()) return true;
  const bool first = images_ == 0;
  if (first) {
    const CanvasSize c = profile_canvas(profile_, {width_, height_}, image);
    if ((c.width != width_ || c.height != height_) && !allocate(c.width, c.height)) return false;
  }
  if (has_previous_) dispose();

  image_ = image;
  const auto packed = static_cast<std::uint8_t>(pending_control_ ? control_.packed : 0);
  transparent_ = field(packed, kTransparentColorFlag) != 0;
  disposal_ = profile_disposal(profile_, field(packed, kDisposalMethod), first, transparent_);
  delay_ = pending_control_ ? control_.delay_time : 0;
  // May be left from an earlier control, but it is used only when transparent_ is set, which takes
  // a pending control.
  const std::uint8_t transparent_index = control_.transparent_color_index;
  pending_control_ = false;

  const bool has_table = !local_table.empty() || has_global_;
  if (!local_table.empty()) {
    entries_ = unpack_table(local_table, palette_);
  } else {
    std::copy(global_.begin(), global_.end(), palette_.begin());
    entries_ = has_global_ ? global_entries_ : 0;
  }
  gap_ = has_table ? profile_.beyond_table : profile_.no_table;
  // All 256 slots get a colour, so pixels() can index with any byte without a range check. With a
  // 4-entry table, kGrey makes index 200 an opaque (200, 200, 200); under kNothing the slot is
  // black, but drawn_ is false and keeps it off the canvas.
  for (std::size_t i = 0; i < kMaxColorEntries; ++i) {
    drawn_[i] = i < entries_ || drawn_gap();
    if (i < entries_) continue;
    const auto grey = static_cast<std::uint8_t>(i);
    palette_[i] = gap_ == MissingColor::kGrey ? pack(grey, grey, grey, kOpaque) : kOpaqueBlack;
  }

  if (first) {
    std::uint32_t start = 0;
    if (profile_.canvas_start == CanvasStart::kBackground) start = background_;
    // drawn_[0] still tells here whether entry 0 has a colour, as the transparent index is taken
    // out only afterwards.
    if (profile_.canvas_start == CanvasStart::kFirstEntry && drawn_[0]) start = palette_[0];
    if (transparent_ && profile_.starts_transparent_under_transparency) start = 0;
    if (start != 0) fill(0, 0, width_, height_, start);
  }
  if (transparent_) drawn_[transparent_index] = false;
  every_index_drawn_ = std::find(drawn_.begin(), drawn_.end(), false) == drawn_.end();

  const Area a = clipped(image_, width_, height_);
  if (!run_.begin(profile_, image_, disposal_, transparent_, {width_, height_})) return true;
  clip_right_ = a.right;
  clip_bottom_ = a.bottom;
  // Saved before the clearing below, so restoring brings back the canvas from before this frame,
  // even when the frame is drawn alone.
  if (disposal_ == 3) {
    saved_.resize(a.row_bytes() * (a.bottom - a.top));
    std::uint8_t* to = saved_.data();
    for (std::uint32_t y = a.top; y < a.bottom && !a.empty(); ++y, to += a.row_bytes())
      std::memcpy(to, canvas_.data() + (std::size_t{y} * width_ + a.left) * kPixelBytes,
                  a.row_bytes());
  }
  if (run_.alone()) fill(0, 0, width_, height_, 0);
  x_ = 0;
  stream_row_ = 0;
  // Counts the whole image, clipped parts included, because the stream carries those pixels too.
  pixels_left_ = std::uint64_t{image.width} * image.height;
  in_image_ = true;
  return true;
}

bool Compositor::pixels(std::span<const std::uint8_t> run) {
  if (state_ != CompositorState::kRunning) return false;
  if (!in_image_) return true;
  const std::uint32_t w = image_.width;
  const bool interlaced = field(image_.packed, kInterlaceFlag) != 0;
  while (!run.empty() && pixels_left_ > 0) {
    // A piece never crosses a row: with width 10, x_ = 7 and a run of 8, pieces of 3 and 5 are
    // taken. x_ is below w here (a zero width leaves pixels_left_ at 0), so n is at least 1 and
    // the loop moves on.
    const std::size_t n = std::min<std::size_t>(run.size(), w - x_);
    const std::uint32_t row = interlaced ? interlaced_row(stream_row_, image_.height) : stream_row_;
    const std::uint64_t y = std::uint64_t{image_.top} + row;
    const std::uint64_t x = std::uint64_t{image_.left} + x_;
    if (y < clip_bottom_ && x < clip_right_) {
      const std::size_t m = std::min<std::size_t>(n, clip_right_ - x);
      std::uint8_t* to = canvas_.data() + (y * width_ + x) * kPixelBytes;
      // Without a branch on each pixel: one that keeps its pixel writes it back as it was.
      if (every_index_drawn_) {
        // Eight pixels a step: the table's words gathered into one store of 32 bytes.
        const std::uint32_t* table = palette_.data();
        const std::uint8_t* from = run.data();
        std::size_t i = 0;
        for (; i + 8 <= m; i += 8, to += 8 * kPixelBytes) {
          std::array<std::uint32_t, 8> eight{};
          for (std::size_t k = 0; k < eight.size(); ++k) eight[k] = table[from[i + k]];
          std::memcpy(to, eight.data(), sizeof eight);
        }
        for (; i < m; ++i, to += kPixelBytes) std::memcpy(to, &table[from[i]], kPixelBytes);
      } else {
        for (std::size_t i = 0; i < m; ++i, to += kPixelBytes) {
          const std::uint8_t index = run[i];
          std::uint32_t pixel;
          std::memcpy(&pixel, to, kPixelBytes);
          pixel = drawn_[index] ? palette_[index] : pixel;
          std::memcpy(to, &pixel, kPixelBytes);
        }
      }
    }
    // Advances by n, not m: pixels clipped off at the right are consumed though not drawn.
    run = run.subspan(n);
    // Cannot go below zero: n stops at the row's end, and pixels_left_ covers at least the rest of
    // this row.
    pixels_left_ -= n;
    x_ += static_cast<std::uint32_t>(n);
    if (x_ == w) {
      x_ = 0;
      ++stream_row_;
    }
  }
  return true;  // pixels past the image's last are dropped
}

bool Compositor::image_end() {
  if (state_ != CompositorState::kRunning) return false;
  if (!in_image_) return true;
  // Cleared first, so a later end() or a second image_end() does not show the frame again.
  in_image_ = false;
  ++images_;
  has_previous_ = true;
  previous_ = image_;
  previous_disposal_ = disposal_;
  previous_transparent_ = transparent_;
  const bool partial = pixels_left_ > 0;
  // A frame the profile drops is not an error: the call still succeeds, and the sink is not
  // called.
  if (!run_.end(profile_, partial)) return true;
  return show(partial);
}

bool Compositor::end() {
  if (state_ != CompositorState::kRunning) return false;
  // An open image is closed as if its data had ended here, so missing pixels make it partial.
  return !in_image_ || image_end();
}

}  // namespace gifstream
