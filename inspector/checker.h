// The checker: a listener of the walk that decodes every raster as it streams and reports what
// decoders may take badly, each finding at the offset of the first byte at fault.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gifstream/streams.h"
#include "inspector/findings.h"
#include "inspector/results.h"
#include "inspector/walk.h"

namespace inspector {

class RasterAhead;

// The finding that explains a walk's failure, or its end without a Trailer (result kOk and no
// trailer); false when there is nothing to explain. Codes that do not come from the walk over
// the bytes (a read error, a failed copy) have no finding. `message` receives the text.
bool explain_walk_end(Result result, const WalkEnd& end, Finding& finding, std::string& message);
// That finding as the one line a run prints on standard error, empty when there is none;
// `shown_name` is the file's name as it may be shown there.
std::string walk_end_line(std::string_view shown_name, Result result, const WalkEnd& end);

// The input once more from its first byte, for a file whose frames the decoders-differ check
// composites; null when it cannot be read again (a pipe). The source lasts until the next call.
using ReadAgain = std::function<gifstream::ByteSource*()>;

// Checks a whole stream, reading it once with constant memory (twice, through `again`, for a
// file whose pixels may differ between the decoders); the findings go to `sink` in the order of
// their offsets' blocks. Returns kOk, or kInputReadFailed when the input could not be read to
// its end (the findings up to there are reported).
// With `ahead`, the image data that it decodes on other threads are taken from it, the same.
Result check_stream(gifstream::ByteSource& input, FindingSink& sink, const ReadAgain& again = {},
                    RasterAhead* ahead = nullptr);

// The checker beside another listing of one walk that someone else runs (inspect() with
// Options::read_to_end): every call of the walk goes to listing(), then finish() with how the
// walk ended. A Header that is no GIF's is explained by finish(), and nothing after it checked.
class WalkChecker {
 public:
  explicit WalkChecker(FindingSink& sink);
  ~WalkChecker();
  WalkChecker(const WalkChecker&) = delete;
  WalkChecker& operator=(const WalkChecker&) = delete;

  Listing& listing();
  void finish(Result result, const WalkEnd& end, const ReadAgain& again = {});

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace inspector
