/*
 * Turns a GIF into comparable text by running one walk whose events reach two listings: one drives
 * the compositor, whose frames end up in FrameHashes, the other builds block records that
 * TextLines prints. The two meet at an image record, which takes the pending frame text. After the
 * walk come the lines saying why frames or the walk stopped, and last the length and hash of the
 * whole input.
 */
#include "inspector/textconv.h"

#include <array>
#include <string>

#include "gifstream/compositor.h"
#include "gifstream/hash64.h"
#include "inspector/block_records.h"
#include "inspector/frame_listing.h"
#include "inspector/tee_listing.h"

namespace inspector {
namespace {

// The hash of each frame shown, until the image record that shows it takes it.
class FrameHashes final : public gifstream::FrameSink {
 public:
  bool frame(const gifstream::Frame& frame) override {
    gifstream::Hash64 h;
    h.add(frame.rgba);
    // Only the latest frame is kept: one that no image record took is overwritten.
    pending_.clear();
    // Frames are counted from 1 in the text, so index 0 is listed as frame 1.
    put_field(pending_, "frame", frame.index + 1);
    put_field(pending_, "canvas-width", frame.width);
    put_field(pending_, "canvas-height", frame.height);
    put_hash_field(pending_, "frame-hash", h.value());
    put_field(pending_, "shown-for", frame.shown_for);
    if (frame.partial) pending_ += " partial";
    return true;
  }
  // What the last frame shown says, or that the image was not shown.
  std::string take() {
    std::string s = pending_.empty() ? std::string("shown=no") : std::move(pending_);
    // A moved-from string has no guaranteed content. Clearing it makes the next image say shown=no
    // unless a new frame arrives first.
    pending_.clear();
    return s;
  }

 private:
  std::string pending_;
};

class TextLines final : public RecordSink {
 public:
  TextLines(textout::TextOut& out, FrameHashes& frames) : out_(out), frames_(frames) {}
  void block(const BlockRecord& r) override {
    std::string line(r.kind);
    put_field(line, "offset", r.offset);
    put_field(line, "length", r.length);
    if (!r.frame.empty()) line.append(" ").append(r.frame);
    if (!r.meta.empty()) line.append(" ").append(r.meta);
    if (!r.encoding.empty()) line.append(" ").append(r.encoding);
    put_hash_field(line, "bytes", r.bytes);
    if (r.cut) line += " cut";
    // Taking empties the pending frame, so only image records may do it; another kind would rob
    // the image of its hash.
    if (r.kind == "image") line.append(" ").append(frames_.take());
    line += '\n';
    out_.put(line);
  }

 private:
  textout::TextOut& out_;
  FrameHashes& frames_;
};

std::string_view meaning(Result result) {
  const std::string_view found = walk_meaning(result);
  // The fallback keeps a reason after the colon for results that walk_meaning has no words for.
  return found.empty() ? "the walk stopped" : found;
}

}  // namespace

Result write_textconv(gifstream::ByteSource& input, textout::TextOut& out) {
  FrameHashes hashes;
  gifstream::Compositor browser(gifstream::kBrowserProfile, hashes);
  FrameListing frames(browser);
  TextLines lines(out, hashes);
  HashingCopy copy;
  BlockRecords records(lines, copy);
  frames.also_indices(&records.indices());
  // The order matters: frames handles each event first, so a frame it shows then is already in
  // hashes when records makes the image's line.
  TeeListing both(frames, records);
  Options options;
  options.read_to_end = true;
  WalkEnd end;
  HashingSource source(input);
  const Result result = inspect(source, both, &copy, options, "", &end);
  // Both finish before the closing lines are written, so whatever they still put out comes ahead
  // of those.
  frames.finish();
  records.finish(end);
  if (browser.state() == gifstream::CompositorState::kCanvasTooLarge) {
    std::string line = "frames-stopped";
    put_field(line, "canvas-pixels", browser.wanted_pixels());
    out.put(line + "\n");
  }
  if (result != kOk) {
    std::string line = "stopped";
    put_field(line, "offset", end.end_offset);
    out.put(line.append(": ").append(meaning(result)).append("\n"));
  } else if (!end.trailer && end.unknown_byte < 0) {
    // The walk also returns kOk when the input ends between two blocks, so a missing Trailer has
    // to be told here.
    std::string line = "stopped";
    put_field(line, "offset", end.end_offset);
    out.put(line + ": the input ends where a block begins, before a Trailer\n");
  }
  // Whatever the walk read or left, every byte shows here.
  source.read_to_end();
  std::string line = "file";
  put_field(line, "length", source.size());
  put_hash_field(line, "bytes", source.hash());
  out.put(line + "\n");
  return result;
}

}  // namespace inspector
