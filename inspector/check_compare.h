// The decoders-differ check: how the compositor's profiles show a file, compared frame by frame.
// The checker tells frame counts and times from the walk alone (gifstream::ShownFrames); the
// pixels are composited only for a file in which some switch of the profiles can change one
// (gifstream::SwitchScan), in a second reading of it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "gifstream/profile_rules.h"
#include "gifstream/streams.h"

namespace inspector {

// The largest canvas the check composites, for each profile: a third of --frames' limit, so
// that the three canvases together stay within it.
inline constexpr std::uint64_t kMaxComparedPixels =
    gifstream::kDefaultMaxCanvasPixels / gifstream::kMaxProfiles;

// The messages, each naming the decoders as the profiles model them, those alike together.
// "Chromium shows 3 frames, Pillow 4"
void frames_differ(std::string& text, const gifstream::ShownFrames& shown);
// "frame 3 shown for 10 hundredths in Chromium, 0 in Pillow", of the frame fed last.
void times_differ(std::string& text, std::uint64_t frame, const gifstream::ShownFrames& shown);
// The times of the frame fed last are not all alike.
bool times_differ(const gifstream::ShownFrames& shown);

// Composites `input` from its first byte under every profile in lockstep, from one decode, and
// compares frames 1 to `last`. On the first frame that differs, true, its message in `text` and
// where its image begins in `offset`. `background`: the background colour of the Global Color
// Table, if it has one, for the message. False when every frame compared is alike, or when a
// canvas is larger than kMaxComparedPixels (nothing is compared then).
bool pixels_differ(gifstream::ByteSource& input, std::uint64_t last,
                   std::optional<std::array<std::uint8_t, 3>> background, std::string& text,
                   std::uint64_t& offset);

}  // namespace inspector
