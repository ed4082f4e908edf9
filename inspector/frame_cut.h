// What dropping frames does to the frames that stay: the input is composited twice in lockstep,
// once whole and once without the frames the edits drop, both under the browser profile, and
// each frame kept is compared as shown.
#pragma once

#include <cstdint>

#include "gifstream/streams.h"
#include "inspector/edits.h"

namespace inspector {

struct CutFindings {
  std::uint64_t frames = 0;   // Image Descriptors in the input
  std::uint64_t kept = 0;     // of them, frames the copy keeps
  std::uint64_t changed = 0;  // the first kept frame that would show differently; 0 for none
  bool composited = true;     // false: the canvas is beyond the compositor's limit
};

// Walks the whole of `input`.
CutFindings find_cut_changes(gifstream::ByteSource& input, const Edits& edits);

}  // namespace inspector
