// The edits a copy can make besides leaving blocks out, and the long options that ask for them.
// Everything an edit does not name is copied byte for byte.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/frame_list.h"
#include "gifstream/blocks.h"

namespace inspector {

// --delay [FRAMES=]CS
struct DelayEdit {
  cli::FrameList frames;    // every frame when it names none
  std::string frames_text;  // as given, for the plan
  std::uint16_t delay = 0;
};

enum class FrameCut {
  kNone,
  kDrop,  // --drop-frames
  kKeep,  // --keep-frames
};

enum class LoopEdit {
  kKeep,
  kSet,     // --loop N, --loop forever (0)
  kRemove,  // --loop none
};

struct Edits {
  std::vector<DelayEdit> delays;  // where two name a frame, the later one sets it
  LoopEdit loop = LoopEdit::kKeep;
  std::uint16_t loop_count = 0;
  // --loop N where the copy keeps no loop extension of the input: one is added after the
  // Global Color Table. Found by a look ahead at the input before the copy begins.
  bool add_loop = false;
  std::vector<std::string> comments;       // --comment TEXT, each added before the Trailer
  std::vector<std::string> stripped_apps;  // --strip-app ID: 8 or 11 bytes
  // --drop-frames FRAMES or --keep-frames FRAMES: the frames, numbered as in the input, that
  // leave the copy whole (their graphic control blocks, images and the plain text extensions
  // between those), or the only ones that stay.
  FrameCut cut = FrameCut::kNone;
  cli::FrameList cut_frames;
  std::string cut_text;    // as given, for the plan
  bool cut_twice = false;  // both options, or one of them twice: a usage error
  // The frames kept that the copy draws anew, in order: found by a look ahead at the input.
  std::vector<std::uint64_t> redrawn;

  bool any() const {
    return !delays.empty() || loop != LoopEdit::kKeep || !comments.empty() ||
           !stripped_apps.empty() || cut != FrameCut::kNone;
  }
  // Whether frame `frame` (from 1) leaves the copy.
  bool drops(std::uint64_t frame) const {
    return cut != FrameCut::kNone && cut_frames.contains(frame) == (cut == FrameCut::kDrop);
  }
  // The delay that frame `frame` (from 1) gets, or null when it keeps its own.
  const DelayEdit* delay_of(std::uint64_t frame) const;
  bool redraws(std::uint64_t frame) const {
    return std::binary_search(redrawn.begin(), redrawn.end(), frame);
  }
  // The highest frame a --delay, --drop-frames or --keep-frames list names that the input must
  // have; 0 for none.
  std::uint64_t frames_needed() const;
  // The first frame one of those lists names beyond the input's `frames`, 0 for none.
  std::uint64_t first_missing(std::uint64_t frames) const;
  // An application extension (label FF) that --strip-app names: by identifier and
  // authentication code when the ID has 11 bytes, by identifier alone when it has 8.
  bool strips(const gifstream::ApplicationExtensionHead& head) const;
};

// When words[i] is an edit option, reads it and its value (advancing i past the value) and
// returns true; a value that is missing or wrong sets `problem`, when it is still empty, to
// the line that says so.
bool take_edit_word(std::span<const std::string_view> words, std::size_t& i, Edits& edits,
                    std::string& problem);

// The byte images that edits add, each a whole block.
// A graphic control extension that says only the delay: Block Size 4, disposal 0, no
// transparency, no user input.
std::array<std::uint8_t, gifstream::GraphicControlExtension::kSize> delay_only_control(
    std::uint16_t delay);
// The looping application extension with one loop sub-block.
std::array<std::uint8_t,
           gifstream::ApplicationExtensionHead::kSize + gifstream::LoopSubBlock::kSize + 1>
loop_extension(std::uint16_t count);

// The application extension of an ICC colour profile (ICCRGBG1 012), which U leaves out.
bool is_icc_profile(const gifstream::ApplicationExtensionHead& head);

}  // namespace inspector
