// A GIF back into the builder script that compiles to it.
#pragma once

#include <cstdint>
#include <string_view>

#include "decompiler/script_listing.h"
#include "gifstream/streams.h"
#include "inspector/text_out.h"

namespace decompiler {

struct Decompiled {
  std::uint8_t walk_result = 0;  // the inspector's result for the walk
  std::uint64_t input_size = 0;  // every byte of the input, after the Trailer too
};

// Walks `gif` from its Header, writing the script to `script` (null: checks only) and every
// block that the script will not give back exactly to `notes`. Allocates nothing per block.
Decompiled decompile(gifstream::ByteSource& gif, inspector::TextOut* script, NoteSink& notes,
                     Target target);

// The walk failed before there was a GIF to describe: no Header, or no Logical Screen.
bool is_not_a_gif(std::uint8_t walk_result);

}  // namespace decompiler
