// What the run of a copy with edits learns of its input first, and what it says of its copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "inspector/frame_cut.h"
#include "inspector/options.h"
#include "inspector/walk.h"

namespace inspector {

// What the edits must know before the copy's first byte is written: the frames that the
// --delay lists name, and whether the copy keeps a loop extension for --loop N to set.
struct Foresight {
  std::uint64_t frames = 0;  // up to the highest frame named, or all
  bool loop = false;         // a looping extension the copy keeps
  CutFindings cut;           // with --drop-frames or --keep-frames: of the whole input
};

// --loop N where the input may hold a looping extension that the copy keeps (N keeps none):
// whether one must be added is known only from a look ahead.
bool loop_needs_foresight(const Options& options);
// Whether the edits need a Foresight.
bool needs_foresight(const Options& options);
// Reads the input open as `fd`, a regular file, from where it stands until what the edits need
// is known, and puts it back where it stood; null for an input that cannot be read twice (a
// pipe, a FIFO, a terminal) or a failed seek.
std::optional<Foresight> look_ahead(int fd, const Options& options);
// True when `name` ("-": standard input) is a regular file, which look_ahead can read twice.
bool readable_twice(const std::string& name);

// The line that refuses a frame list naming frame `missing` of a file of `frames` frames.
std::string missing_frame_line(const Edits& edits, std::uint64_t missing, std::uint64_t frames,
                               const std::string& shown_name);
// The plan's lines for the edits, each "  Doing this.\n"; `shown` makes a text fit for the
// console.
template <typename Shown>
std::string edit_plan(const Edits& edits, Shown shown);
// What the strips took from the copy that the run was not told to drop, in one line; empty when
// nothing.
std::string loss_line(const CopyTally& tally);

template <typename Shown>
std::string edit_plan(const Edits& edits, Shown shown) {
  std::string plan;
  for (const std::string& id : edits.stripped_apps)
    plan += "  Stripping application extensions " + shown(id) + " from GIF stream.\n";
  if (edits.cut == FrameCut::kDrop)
    plan += "  Dropping frames " + edits.cut_text + " from GIF stream.\n";
  if (edits.cut == FrameCut::kKeep) plan += "  Keeping frames " + edits.cut_text + " alone.\n";
  for (const DelayEdit& d : edits.delays) {
    plan += "  Setting the delay of " +
            (d.frames.all() ? std::string("every frame") : "frames " + d.frames_text) + " to " +
            std::to_string(d.delay) + " hundredths of a second.\n";
  }
  if (edits.loop == LoopEdit::kRemove) plan += "  Removing the loop extension.\n";
  if (edits.loop == LoopEdit::kSet)
    plan += "  Setting the loop count to " + std::to_string(edits.loop_count) +
            (edits.loop_count == 0 ? " (for ever).\n" : ".\n");
  if (edits.comments.size() == 1) plan += "  Adding a comment before the Trailer.\n";
  if (edits.comments.size() > 1)
    plan += "  Adding " + std::to_string(edits.comments.size()) + " comments before the Trailer.\n";
  return plan;
}

}  // namespace inspector
