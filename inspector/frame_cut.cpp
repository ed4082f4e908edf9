/*
 * Finds out what dropping frames does to the frames kept, and draws anew those that would change.
 * CutListing feeds two compositors, one with the whole input and one with the kept frames only,
 * and each leaves its latest picture in a LastShown. When an image ends, compare() takes both
 * pictures; where they differ, redraw() starts from the state saved in image_start() and builds
 * one image that gives the right picture on the cut canvas. The first frame it cannot mend goes
 * into findings_.changed, and comparing stops there.
 */
#include "inspector/frame_cut.h"

#include <algorithm>
#include <utility>

#include "gifstream/lzw_encoder.h"
#include "gifstream/profile_rules.h"
#include "inspector/walk.h"

namespace inspector {
namespace {

using gifstream::field;
constexpr std::size_t kPixelBytes = 4;
constexpr std::size_t kEntry = gifstream::kColorEntrySize;

// A pixel as the canvas holds it, R G B A in memory order.
std::uint32_t pixel_at(std::span<const std::uint8_t> rgba, std::size_t i) {
  const std::uint8_t* p = rgba.data() + i * kPixelBytes;
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
bool opaque(std::uint32_t pixel) { return (pixel >> 24) != 0; }
// Same layout as pixel_at with alpha 255, so table entries and pixels compare as plain integers: R
// 255, G 128, B 0 is 0xFF0080FF.
std::uint32_t colour_of(std::span<const std::uint8_t> table, std::size_t i) {
  const std::uint8_t* e = table.data() + i * kEntry;
  return std::uint32_t{e[0]} | std::uint32_t{e[1]} << 8 | std::uint32_t{e[2]} << 16 | 0xFF000000u;
}

// The index of each opaque colour in a table, the transparent index left out; false when a
// colour is missing.
bool indices_in(std::span<const std::uint8_t> table, std::span<const std::uint32_t> colours,
                int transparent, std::vector<std::uint8_t>& index_of_colour) {
  index_of_colour.assign(colours.size(), 0);
  for (std::size_t c = 0; c < colours.size(); ++c) {
    bool found = false;
    for (std::size_t i = 0; i < table.size() / kEntry && !found; ++i) {
      if (static_cast<int>(i) == transparent || colour_of(table, i) != colours[c]) continue;
      index_of_colour[c] = static_cast<std::uint8_t>(i);
      found = true;
    }
    if (!found) return false;
  }
  return true;
}

// The fewest bits, at least 1, that can number the entries: 1 and 2 give 1, 3 and 4 give 2, 5
// gives 3.
unsigned bits_for(std::size_t entries) {
  unsigned bits = 1;
  while ((std::size_t{1} << bits) < entries) ++bits;
  return bits;
}

}  // namespace

bool LastShown::frame(const gifstream::Frame& frame) {
  shown_ = true;
  width_ = frame.width;
  height_ = frame.height;
  rgba_ = frame.rgba;
  return true;
}

bool LastShown::take() { return std::exchange(shown_, false); }

bool LastShown::same(const LastShown& other) const {
  // The four-iterator std::equal fails on a different length, which at the same width means a
  // different height.
  return width_ == other.width_ &&
         std::equal(rgba_.begin(), rgba_.end(), other.rgba_.begin(), other.rgba_.end());
}

CutListing::CutListing(const Edits& edits, gifstream::ByteSink* out) : edits_(edits), out_(out) {
  cut_compositor_.emplace(gifstream::kBrowserProfile, cut_shown_);
  cut_.emplace(*cut_compositor_);
}

void CutListing::attach(const gifstream::Reader* in) {
  Listing::attach(in);
  whole_.attach(in);
  cut_->attach(in);
}

void CutListing::logical_screen(const gifstream::LogicalScreenDescriptor& screen) {
  whole_.logical_screen(screen);
  cut_->logical_screen(screen);
}

void CutListing::global_color_table(std::span<const std::uint8_t> entries) {
  has_global_ = true;
  global_.assign(entries.begin(), entries.end());
  whole_.global_color_table(entries);
  cut_->global_color_table(entries);
}

void CutListing::graphic_control(const gifstream::GraphicControlExtension& unit) {
  whole_.graphic_control(unit);
  // findings_.frames counts the images already begun, so this control belongs to image frames + 1.
  // A dropped image's control stays out of the cut side, where it would otherwise apply to the
  // next kept image.
  if (edits_.drops(findings_.frames + 1)) return;
  cut_->graphic_control(unit);
  control_ = unit;
  has_control_ = true;
}

void CutListing::image_start() {
  kept_ = !edits_.drops(findings_.frames + 1);
  whole_.image_start();
  if (!kept_) return;
  cut_->image_start();
  // With the frame's graphic control, before its disposal; needless until a frame is dropped,
  // when the two compositors have had the same blocks.
  if (findings_.kept < findings_.frames) {
    // Neither count includes this image yet: with frames 3 and kept 2, one was dropped and a copy
    // is saved.
    before_.emplace(*cut_compositor_);
  } else {
    before_.reset();
  }
}

void CutListing::image_descriptor(const gifstream::ImageDescriptor& image) {
  ++findings_.frames;
  // Keeps redraw() from using the previous image's table for an image that has none.
  local_.clear();
  image_ = image;
  whole_.image_descriptor(image);
  if (!kept_) return;
  ++findings_.kept;
  cut_->image_descriptor(image);
}

void CutListing::local_color_table(const gifstream::ImageDescriptor& image,
                                   std::span<const std::uint8_t> entries) {
  local_.assign(entries.begin(), entries.end());
  whole_.local_color_table(image, entries);
  if (kept_) cut_->local_color_table(image, entries);
}

void CutListing::lzw_code_size(std::uint8_t code_size) {
  whole_.lzw_code_size(code_size);
  if (kept_) cut_->lzw_code_size(code_size);
}

void CutListing::raster_sub_block(std::span<const std::uint8_t> sub_block) {
  whole_.raster_sub_block(sub_block);
  if (kept_) cut_->raster_sub_block(sub_block);
}

void CutListing::raster_cut(std::span<const std::uint8_t> bytes) {
  whole_.raster_cut(bytes);
  if (kept_) cut_->raster_cut(bytes);
}

void CutListing::raster_end(bool terminated) {
  whole_.raster_end(terminated);
  if (kept_) cut_->raster_end(terminated);
  compare(terminated);
}

void CutListing::end_of_stream(std::uint64_t offset, bool trailer) {
  whole_.end_of_stream(offset, trailer);
  cut_->end_of_stream(offset, trailer);
  // Catches an image that never reached raster_end(); after one that did, kept_ is already false
  // and compare() returns early.
  compare(false);
}

void CutListing::finish() {
  whole_.finish();
  cut_->finish();
  compare(false);
}

CutFindings CutListing::findings() const {
  CutFindings f = findings_;
  f.composited = whole_compositor_.state() != gifstream::CompositorState::kCanvasTooLarge &&
                 cut_compositor_->state() != gifstream::CompositorState::kCanvasTooLarge;
  return f;
}

// After an image: the frame each compositor showed of it, if any.
void CutListing::compare(bool terminated) {
  // All four flags are cleared before any return, so nothing of this image is left over for the
  // next one or for a second call.
  const bool whole = whole_shown_.take();
  const bool cut = cut_shown_.take();
  const bool was_kept = std::exchange(kept_, false);
  const bool has_control = std::exchange(has_control_, false);
  if (!was_kept || findings_.changed != 0) return;
  if (whole == cut && (!whole || whole_shown_.same(cut_shown_))) return;
  if (!whole || !cut || !terminated || !before_) {
    findings_.why = "it is not shown in both, or its data end early";
  } else if (redraw(has_control)) {
    findings_.redrawn.push_back(findings_.frames);
    return;
  }
  // Numbers start at 1, since image_descriptor() has already counted this image, so 0 can mean
  // that none changed.
  findings_.changed = findings_.frames;
}

// Replaces the current frame on the cut side with one image over a single rectangle, then checks
// it by compositing. Returns false, with findings_.why set, when that does not work out; a failed
// write only sets write_failed_ and still returns true.
bool CutListing::redraw(bool has_control) {
  // The canvas the frame is drawn on: a pixel of a frame of its own, left as it was, shows it.
  gifstream::Compositor probe(*before_);
  gifstream::GraphicControlExtension clear;
  clear.packed = gifstream::with_field(0x01, gifstream::kDisposalMethod, 1);
  probe.graphic_control(clear);
  probe.image(gifstream::ImageDescriptor{0, 0, 1, 1, 0}, {});
  const std::uint8_t none[] = {0};
  probe.pixels(none);
  probe.image_end();
  if (!cut_shown_.take() || cut_shown_.width() != whole_shown_.width() ||
      cut_shown_.height() != whole_shown_.height()) {
    findings_.why = "the canvas it is drawn on differs in size";
    return false;
  }
  // The cut canvas before the frame, and the picture to reach. `on` views cut_shown_, which the
  // replacement shows into, so it must not be read after that is drawn.
  const std::span<const std::uint8_t> on = cut_shown_.rgba(), target = whole_shown_.rgba();
  const std::uint32_t w = whole_shown_.width(), h = whole_shown_.height();

  // The rectangle: every pixel that must change, and the frame's own area where its disposal
  // restores it, so that the frames after it are drawn on what they were.
  std::uint32_t left = w, top = h, right = 0, bottom = 0;
  // The rectangle starts empty and grows, right and bottom exclusive: pixels (3,2) and (5,4) give
  // left 3, top 2, right 6, bottom 5.
  const auto take_in = [&](std::uint32_t l, std::uint32_t t, std::uint32_t r, std::uint32_t b) {
    left = std::min(left, l);
    top = std::min(top, t);
    right = std::max(right, r);
    bottom = std::max(bottom, b);
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t i = std::size_t{y} * w + x;
      if (pixel_at(on, i) != pixel_at(target, i)) take_in(x, y, x + 1, y + 1);
    }
  }
  const bool transparent =
      has_control && field(control_.packed, gifstream::kTransparentColorFlag) != 0;
  const unsigned disposal = gifstream::profile_disposal(
      gifstream::kBrowserProfile,
      has_control ? field(control_.packed, gifstream::kDisposalMethod) : 0u, findings_.kept == 1,
      transparent);
  const gifstream::CanvasArea own = gifstream::clipped(image_, {w, h});
  if ((disposal == 2 || disposal == 3) && !own.empty())
    take_in(own.left, own.top, own.right, own.bottom);
  if (right == 0) take_in(0, 0, 1, 1);  // nothing to change: one pixel as it is

  // The colours it draws: each pixel's as shown, where it is opaque; the transparent index
  // where the pixel is left as it was and that is transparent. Where the colours are too many
  // for a table, the transparent index leaves every pixel that is already right as it was.
  const int t = transparent ? control_.transparent_color_index : -1;
  const std::size_t room = gifstream::kMaxColorEntries - (t >= 0 ? std::size_t{1} : std::size_t{0});
  std::vector<std::uint32_t> colours;
  bool leave_right = false;
  const auto left_as_is = [&](std::size_t i) {
    return leave_right && pixel_at(on, i) == pixel_at(target, i);
  };
  // At most two passes: the first collects every opaque colour in the rectangle, the second, with
  // leave_right set, only those of pixels that change. The row loop stops once `room` is exceeded,
  // as the exact count does not matter.
  for (;;) {
    colours.clear();
    for (std::uint32_t y = top; y < bottom && colours.size() <= room; ++y) {
      for (std::uint32_t x = left; x < right; ++x) {
        const std::size_t i = std::size_t{y} * w + x;
        const std::uint32_t p = pixel_at(target, i);
        // No index draws transparency: such a pixel can only be left as it was, which needs a
        // transparent index and a canvas pixel that already matches.
        if (!opaque(p) && (t < 0 || pixel_at(on, i) != p)) {
          findings_.why = "a pixel of it must turn transparent";
          return false;
        }
        if (opaque(p) && !left_as_is(i) &&
            std::find(colours.begin(), colours.end(), p) == colours.end())
          colours.push_back(p);
      }
    }
    if (colours.size() <= room) break;
    if (t < 0 || leave_right) {
      findings_.why = t < 0 ? "it needs more than 256 colours"
                            : "the pixels it changes have more than 255 colours";
      return false;
    }
    leave_right = true;
  }
  // The frame's own table, or the global one, where every colour is in it; else one of its own.
  std::vector<std::uint8_t> index_of_colour;
  std::vector<std::uint8_t> table;
  bool local = false;
  std::size_t table_entries = 0;
  if (!local_.empty() && indices_in(local_, colours, t, index_of_colour)) {
    table = local_;
    local = true;
  } else if (has_global_ && indices_in(global_, colours, t, index_of_colour)) {
    table_entries = global_.size() / kEntry;
  } else {
    std::size_t next = 0;
    index_of_colour.clear();
    for (const std::uint32_t c : colours) {
      // Skips the transparent index, whose place the resize below fills with zeros: with t = 1,
      // three colours get indices 0, 2 and 3.
      if (static_cast<int>(next) == t) ++next;
      index_of_colour.push_back(static_cast<std::uint8_t>(next++));
      const std::uint8_t e[] = {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                                static_cast<std::uint8_t>(c >> 16)};
      table.resize(std::size_t{index_of_colour.back()} * kEntry);
      table.insert(table.end(), e, e + kEntry);
    }
    local = true;
  }
  if (local) {
    // A GIF colour table has a power of two entries, at least 2: 5 entries are padded to 8, and
    // the size field below then holds 3 - 1 = 2.
    table_entries = std::size_t{1} << bits_for(std::max<std::size_t>(table.size() / kEntry, 2));
    table.resize(table_entries * kEntry, 0);
  }
  std::size_t highest = 1;
  indices_.clear();
  for (std::uint32_t y = top; y < bottom; ++y) {
    for (std::uint32_t x = left; x < right; ++x) {
      const std::size_t i = std::size_t{y} * w + x;
      const std::uint32_t p = pixel_at(target, i);
      // Without a transparent index the 0 never stays: every pixel here is opaque and leave_right
      // is false, so the lookup below replaces it.
      std::uint8_t index = static_cast<std::uint8_t>(t < 0 ? 0 : t);
      if (opaque(p) && !left_as_is(i))
        index = index_of_colour[static_cast<std::size_t>(
            std::find(colours.begin(), colours.end(), p) - colours.begin())];
      indices_.push_back(index);
      highest = std::max<std::size_t>(highest, index);
    }
  }
  // `highest` includes the transparent index even where that lies beyond the table, so the codes
  // can hold it: a highest index of 5 needs 3 bits. GIF image data use a code size of at least 2.
  const unsigned code_size =
      std::max(2u, std::max(bits_for(highest + 1), local ? bits_for(table_entries) : 0u));

  gifstream::ImageDescriptor image{
      static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(top),
      static_cast<std::uint16_t>(right - left), static_cast<std::uint16_t>(bottom - top), 0};
  if (local)
    image.packed =
        gifstream::with_field(gifstream::with_field(0, gifstream::kLocalColorTableFlag, 1),
                              gifstream::kLocalColorTableSize, bits_for(table_entries) - 1);

  // Drawn on the canvas as the frame began, it must show what the whole input shows.
  cut_compositor_.emplace(*before_);
  // before_ was saved after the frame's graphic control, so the replacement keeps its disposal and
  // transparent index, and later frames are drawn on the result.
  cut_compositor_->image(
      image, local ? std::span<const std::uint8_t>(table) : std::span<const std::uint8_t>());
  cut_compositor_->pixels(indices_);
  cut_compositor_->image_end();
  if (!cut_shown_.take() || !cut_shown_.same(whole_shown_)) {
    findings_.why = "drawn anew it still shows differently";
    return false;
  }
  if (out_ == nullptr) return true;
  const auto descriptor = image.encode();
  if (!out_->write(descriptor) || (local && !out_->write(table))) write_failed_ = true;
  gifstream::LzwEncoder encoder(code_size, *out_);
  if (encoder.pixels(indices_) != gifstream::LzwEncodeResult::kOk ||
      encoder.finish() != gifstream::LzwEncodeResult::kOk)
    write_failed_ = true;
  return true;
}

// A trial run with no sink for the redrawn images: it walks the input through a CutListing and
// returns only what that found.
CutFindings find_cut_changes(gifstream::ByteSource& input, const Options& options) {
  CutListing listing(options.edits, nullptr);
  Options walked = options;
  walked.read_to_end = false;
  (void)inspect(input, listing, nullptr, walked, "");
  // Settles an image the input left open, before the findings are read.
  listing.finish();
  return listing.findings();
}

}  // namespace inspector
