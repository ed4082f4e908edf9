// What a script line can carry, shared by the builder and by the programs that write scripts
// for it.
#pragma once

#include <cstddef>
#include <string_view>

namespace builder {

// Read as the end of the script: nothing after it is read.
inline constexpr char kCtrlZ = 0x1A;

// The longest text of setcomment and setplaintext: one data sub-block of it is written.
inline constexpr std::size_t kMaxText = 254;

// The comment the 32-bit build writes at seteoi, before the Trailer.
inline constexpr std::string_view kSignatureText = "GIF constructed by Vornik 0.02.";

}  // namespace builder
