/*
 * Compares how the decoder profiles show the same animation and puts the difference into words.
 * frames_differ and times_differ phrase counts and times already gathered in ShownFrames.
 * pixels_differ runs one compositor per profile over a single walk of the input; their sinks feed
 * a shared Comparison, which waits until it has the current frame from each, compares canvases and
 * then pixels, and stops the compositors by returning false. Messages group the profiles that
 * agree, so a value is named once.
 */
#include "inspector/check_compare.h"

#include <algorithm>
#include <cstring>

#include "inspector/finding_text.h"
#include "inspector/frame_listing.h"

namespace inspector {
namespace {

using gifstream::kMaxProfiles;

// "V in A and B, W in C": each value once, with the decoders that give it, in profile order.
// `same(i, j)` tells whether profiles i and j give the same; `value(i)` writes profile i's.
template <typename Same, typename Value>
void by_value(Text& t, std::span<const gifstream::CompositorProfile* const> profiles, Same same,
              Value value, std::string_view in) {
  // Marks the profiles already named, so a value is written where it first occurs and takes its
  // later equals with it: 10, 0 and 10 for A, B and C give "10 in A and C, 0 in B". same(i, i)
  // must be true, as the inner loop names profile i by that test too.
  std::array<bool, kMaxProfiles> told{};
  bool first_group = true;
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    if (told[i]) continue;
    if (!first_group) t << ", ";
    first_group = false;
    value(i);
    t << in;
    bool first_name = true;
    for (std::size_t j = i; j < profiles.size(); ++j) {
      if (told[j] || !same(i, j)) continue;
      told[j] = true;
      if (!first_name) t << " and ";
      first_name = false;
      t << profiles[j]->decoder;
    }
  }
}

}  // namespace

void frames_differ(std::string& text, const gifstream::ShownFrames& shown) {
  Text t(text);
  // "Chromium shows 3 frames, Pillow and ImageMagick 2": the first group says what is counted.
  std::array<bool, kMaxProfiles> told{};
  const auto profiles = shown.profiles();
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    if (told[i]) continue;
    if (i != 0) t << ", ";
    // Counted because the verb depends on it. The names come before the number here, so by_value,
    // which writes the value first, does not fit.
    std::size_t names = 0;
    for (std::size_t j = i; j < profiles.size(); ++j) {
      if (told[j] || shown.frames(j) != shown.frames(i)) continue;
      told[j] = true;
      if (names++ != 0) t << " and ";
      t << profiles[j]->decoder;
    }
    // Only the group of profile 0 carries the verb and the noun: counts of 1, 2 and 2 give "A
    // shows 1 frame, B and C 2".
    if (i != 0) {
      t << " " << shown.frames(i);
      continue;
    }
    t << (names > 1 ? " show " : " shows ") << shown.frames(i)
      << (shown.frames(i) == 1 ? " frame" : " frames");
  }
}

bool times_differ(const gifstream::ShownFrames& shown) {
  // Comparing with profile 0 is enough, since times that all equal the first equal one another.
  // With fewer than two profiles the answer is false.
  for (std::size_t i = 1; i < shown.profiles().size(); ++i) {
    if (shown.shown_for(i) != shown.shown_for(0)) return true;
  }
  return false;
}

void times_differ(std::string& text, std::uint64_t frame, const gifstream::ShownFrames& shown) {
  Text t(text);
  t << "frame " << frame << " shown for ";
  bool first = true;
  by_value(
      t, shown.profiles(),
      [&](std::size_t i, std::size_t j) { return shown.shown_for(i) == shown.shown_for(j); },
      [&](std::size_t i) {
        // The unit follows the first value only: "10 hundredths in A, 0 in B".
        t << shown.shown_for(i);
        if (first) t << " hundredths";
        first = false;
      },
      " in ");
}

namespace {

// Keeps each profile's frame as shown until all have shown it, then compares them.
class Comparison {
 public:
  Comparison(std::uint64_t last, std::optional<std::array<std::uint8_t, 3>> background,
             std::string& text)
      : last_(last), background_(background), text_(text) {}

  class Sink final : public gifstream::FrameSink {
   public:
    // The profile number tells the compositors' frames apart, so each needs a sink of its own. The
    // Comparison is held by reference and must outlive it.
    Sink(Comparison& c, std::size_t profile) : c_(c), profile_(profile) {}
    bool frame(const gifstream::Frame& f) override { return c_.frame(profile_, f); }

   private:
    Comparison& c_;
    std::size_t profile_;
  };

  void watch(const FrameListing* listing) { listing_ = listing; }
  bool found() const { return found_; }
  std::uint64_t offset() const { return offset_; }

 private:
  bool frame(std::size_t profile, const gifstream::Frame& f) {
    // Once one has stopped, the others may still show a frame or two of what the walk read.
    if (done_) return false;
    frames_[profile] = f;
    // Counts deliveries, so it relies on the compositors giving one frame each per round. With
    // three profiles the first two calls leave the count at 1 and 2, and the third resets it and
    // compares.
    if (++waiting_ < kMaxProfiles) return true;
    waiting_ = 0;
    const std::uint64_t number = f.index + 1;
    if (compare(number)) {
      found_ = true;
      offset_ = listing_->image_offset();
    }
    done_ = found_ || number >= last_;
    return !done_;
  }

  bool compare(std::uint64_t number) {
    const auto profiles = std::span(gifstream::kCompositorProfiles);
    const gifstream::Frame& a = frames_[0];
    for (std::size_t i = 1; i < kMaxProfiles; ++i) {
      const gifstream::Frame& b = frames_[i];
      // Sizes are compared first because the pixel search applies offsets worked out from the
      // first profile's canvas to every profile's buffer.
      if (a.width != b.width || a.height != b.height) {
        Text t(text_);
        t << "frame " << number << ": a canvas of ";
        by_value(
            t, profiles,
            [&](std::size_t x, std::size_t y) {
              return frames_[x].width == frames_[y].width && frames_[x].height == frames_[y].height;
            },
            [&](std::size_t x) { t << frames_[x].width << " x " << frames_[x].height; }, " in ");
        return true;
      }
    }
    // The first pixel, in rows from the top, where some profile's differs from the first's.
    // The frames before are alike: only the area of this frame and that of the frame before
    // (its disposal) can differ, or the whole canvas for a first frame.
    const Area whole{0, 0, a.width, a.height};
    const Area areas[] = {number == 1 ? whole : clipped(previous_, a),
                          clipped(listing_->image(), a)};
    // Replaced only after areas has used the image of the frame before.
    previous_ = listing_->image();
    // The buffer's size stands for "no difference". The search ends after the first row that
    // lowers it, once both areas and all profiles have been tried on that row, so the leftmost
    // difference in the topmost row wins.
    std::size_t at = a.rgba.size();
    for (std::uint32_t y = 0; y < a.height && at == a.rgba.size(); ++y) {
      for (const Area& r : areas) {
        if (y < r.top || y >= r.bottom || r.left == r.right) continue;
        // Four bytes a pixel: on a canvas 10 wide, row 2 of an area with left 3 and right 5 runs
        // from (20 + 3) * 4 = 92 up to (20 + 5) * 4 = 100.
        const std::size_t from = (std::size_t{y} * a.width + r.left) * 4;
        const std::size_t to = (std::size_t{y} * a.width + r.right) * 4;
        for (std::size_t i = 1; i < kMaxProfiles; ++i) {
          const auto& b = frames_[i].rgba;
          // Looks only to the left of the best difference so far. When that lies at or before
          // from, the next test must skip the range, as end - from would wrap round.
          const std::size_t end = std::min(to, at);
          if (from >= end || std::memcmp(a.rgba.data() + from, b.data() + from, end - from) == 0)
            continue;
          // memcmp has found a difference before end, so the scan needs no bound of its own.
          std::size_t k = from;
          while (a.rgba[k] == b[k]) ++k;
          // Back to the first byte of the pixel: a difference at byte 97 gives 96, which is pixel
          // 24, or (4,2) on a canvas 10 wide.
          at = k - k % 4;
        }
      }
    }
    if (at == a.rgba.size()) return false;
    const std::size_t pixel = at / 4;
    Text t(text_);
    t << "frame " << number << " pixel (" << pixel % a.width << "," << pixel / a.width << "): ";
    by_value(
        t, profiles,
        [&](std::size_t x, std::size_t y) {
          return std::memcmp(frames_[x].rgba.data() + at, frames_[y].rgba.data() + at, 4) == 0;
        },
        [&](std::size_t x) { describe(t, frames_[x].rgba.data() + at); }, " in ");
    return true;
  }

  void describe(Text& t, const std::uint8_t* p) const {
    if (p[3] == 0) {
      t << "transparent";
      return;
    }
    const bool background = background_ && std::memcmp(background_->data(), p, 3) == 0;
    // A background that is itself black is written "background #000000", so the message still
    // tells that it is the background.
    if (!background && p[0] == 0 && p[1] == 0 && p[2] == 0) {
      t << "black";
      return;
    }
    if (background) t << "background ";
    t << "#";
    for (std::size_t i = 0; i < 3; ++i) {
      constexpr char kDigits[] = "0123456789ABCDEF";
      const char two[] = {kDigits[p[i] >> 4], kDigits[p[i] & 15]};
      t << std::string_view(two, 2);
    }
  }

  // An image's area on the canvas, clipped to it: [left, right) x [top, bottom).
  struct Area {
    std::uint32_t left, top, right, bottom;
  };
  static Area clipped(const gifstream::ImageDescriptor& d, const gifstream::Frame& f) {
    // Added in 32 bits, as the sum can pass 16: 65535 + 65535 is 131070.
    const auto right = std::min<std::uint32_t>(std::uint32_t{d.left} + d.width, f.width);
    const auto bottom = std::min<std::uint32_t>(std::uint32_t{d.top} + d.height, f.height);
    // Limiting left and top as well makes an image off the canvas an empty area: on a width of
    // 100, left 120 and width 30 give right 100 and left 100, which compare skips.
    return {std::min<std::uint32_t>(d.left, right), std::min<std::uint32_t>(d.top, bottom), right,
            bottom};
  }

  std::uint64_t last_;
  gifstream::ImageDescriptor previous_;
  std::optional<std::array<std::uint8_t, 3>> background_;
  std::string& text_;
  const FrameListing* listing_ = nullptr;
  std::array<gifstream::Frame, kMaxProfiles> frames_{};
  std::size_t waiting_ = 0;
  bool found_ = false, done_ = false;
  std::uint64_t offset_ = 0;
};

}  // namespace

bool pixels_differ(gifstream::ByteSource& input, std::uint64_t last,
                   std::optional<std::array<std::uint8_t, 3>> background, std::string& text,
                   std::uint64_t& offset) {
  // Comparison waits for kMaxProfiles frames a round, so with fewer profiles it would never
  // compare any.
  static_assert(gifstream::kCompositorProfiles.size() == kMaxProfiles);
  Comparison comparison(last, background, text);
  Comparison::Sink s0(comparison, 0), s1(comparison, 1), s2(comparison, 2);
  gifstream::Compositor c0(*gifstream::kCompositorProfiles[0], s0, kMaxComparedPixels);
  gifstream::Compositor c1(*gifstream::kCompositorProfiles[1], s1, kMaxComparedPixels);
  gifstream::Compositor c2(*gifstream::kCompositorProfiles[2], s2, kMaxComparedPixels);
  gifstream::Compositor* const compositors[] = {&c0, &c1, &c2};
  FrameListing listing(compositors);
  // The listing is built from the compositors, whose sinks already refer to the comparison, so the
  // link back can only be made here. It must be in place before compose delivers a frame.
  comparison.watch(&listing);
  (void)compose(input, listing, compositors);
  // Only a difference found counts, not the result of compose; without one, text and offset are
  // left as they were.
  if (!comparison.found()) return false;
  offset = comparison.offset();
  return true;
}

}  // namespace inspector
