// A short, stable text of a GIF for line-by-line comparison (gif2vornik --textconv): a line
// per block with its fields and the hash of its bytes, per image the hash of its indices and of
// its frame as the browser profile shows it, and a last line where the walk stopped early.
#pragma once

#include "gifstream/streams.h"
#include "inspector/results.h"
#include "textout/text_out.h"

namespace inspector {

// The walk's result: kInputReadFailed for a read error; any other is told in the text.
Result write_textconv(gifstream::ByteSource& input, textout::TextOut& out);

}  // namespace inspector
