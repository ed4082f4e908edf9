/*
 * Answers, before a copy's first byte is written, what its edits depend on, and words the messages
 * about the outcome. look_ahead walks the input with a listing that only counts, fed by a source
 * that dries up once that listing is satisfied; a frame cut adds a second pass from the same
 * place. Both passes share one descriptor and its file offset, so each must end with a seek back.
 * The remaining functions only build text or test a name.
 */
#include "inspector/copy_edits.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "cli/fd_streams.h"
#include "cli/output.h"
#include "cli/program.h"
#include "inspector/listing.h"

namespace inspector {
namespace {

// Counts the frames and notes a loop extension, until it knows what was asked.
class Scout final : public DiscardedListing {
 public:
  Scout(std::uint64_t frames_needed, bool loop_asked)
      : frames_needed_(frames_needed), loop_asked_(loop_asked) {}
  void image_descriptor(const gifstream::ImageDescriptor&) override { ++found_.frames; }
  void netscape_head(const gifstream::ApplicationExtensionHead& head) override {
    if (head.is_netscape_looping()) found_.loop = true;
  }
  // With no frames needed and no loop asked, this holds before anything is read.
  bool answered() const { return found_.frames >= frames_needed_ && (!loop_asked_ || found_.loop); }
  const Foresight& found() const { return found_; }

 private:
  std::uint64_t frames_needed_;
  bool loop_asked_;
  Foresight found_;
};

// The input, ending as soon as the scout has its answer.
class ScoutSource final : public gifstream::ByteSource {
 public:
  ScoutSource(gifstream::ByteSource& in, const Scout& scout) : in_(in), scout_(scout) {}
  std::size_t read_some(std::span<std::uint8_t> bytes) override {
    // Returning 0 looks like the end of input to the walk. The test is made only between reads, so
    // frames already handed over still count and the total may exceed the number needed.
    return scout_.answered() ? 0 : in_.read_some(bytes);
  }

 private:
  gifstream::ByteSource& in_;
  const Scout& scout_;
};

bool is_regular(const struct stat& st) { return S_ISREG(st.st_mode); }

std::string frames_word(std::uint64_t n) {
  return std::to_string(n) + (n == 1 ? " frame" : " frames");
}

}  // namespace

bool loop_needs_foresight(const Options& options) {
  return options.edits.loop == LoopEdit::kSet && !options.strip_netscape_loops;
}

bool needs_foresight(const Options& options) {
  return options.edits.frames_needed() > 0 || loop_needs_foresight(options) ||
         options.edits.cut != FrameCut::kNone;
}

std::optional<Foresight> look_ahead(int fd, const Options& options) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !is_regular(st)) return std::nullopt;
  // The start need not be 0: redirected standard input may already stand further on.
  const off_t start = ::lseek(fd, 0, SEEK_CUR);
  if (start < 0) return std::nullopt;
  Scout scout(options.edits.frames_needed(), loop_needs_foresight(options));
  cli::FdSource file(fd);
  ScoutSource source(file, scout);
  Options walked = options;
  walked.read_to_end = false;
  (void)inspect(source, scout, nullptr, walked, "");
  // The walk's result is ignored, since an input ended early on purpose can look cut short.
  Foresight found = scout.found();
  if (options.edits.cut != FrameCut::kNone) {
    if (::lseek(fd, start, SEEK_SET) != start) return std::nullopt;
    cli::FdSource again(fd);
    found.cut = find_cut_changes(again, options);
    // The scout may have stopped early, so its count gives way to the one from the cut's own pass.
    found.frames = found.cut.frames;
  }
  if (::lseek(fd, start, SEEK_SET) != start) return std::nullopt;
  return found;
}

bool readable_twice(const std::string& name) {
  struct stat st;
  // Neither call opens the file, so a FIFO is judged without waiting for its writer.
  const int r =
      cli::names_standard_input(name) ? ::fstat(STDIN_FILENO, &st) : ::stat(name.c_str(), &st);
  return r == 0 && is_regular(st);
}

std::string missing_frame_line(const Edits& edits, std::uint64_t missing, std::uint64_t frames,
                               const std::string& shown_name) {
  std::string_view option = "--delay";
  // When the cut and a delay list both lack the same frame, the cut's option is the one named.
  if (edits.cut != FrameCut::kNone && edits.cut_frames.first_missing(frames) == missing)
    option = edits.cut == FrameCut::kDrop ? "--drop-frames" : "--keep-frames";
  const std::string input =
      cli::names_standard_input(shown_name) ? "standard input" : "\"" + shown_name + "\"";
  return "quessa: " + std::string(option) + " names frame " + std::to_string(missing) + ", and " +
         input + " has " + frames_word(frames) + "\n";
}

std::string loss_line(const CopyTally& tally) {
  std::vector<std::string> parts;
  if (tally.lost_delays > 0)
    parts.push_back((tally.lost_delays == 1 ? "the delay of " : "the delays of ") +
                    frames_word(tally.lost_delays));
  if (tally.lost_transparencies > 0)
    parts.push_back(tally.lost_delays > 0
                        ? "the transparency of " + std::to_string(tally.lost_transparencies)
                        : "the transparency of " + frames_word(tally.lost_transparencies));
  if (tally.lost_icc_profiles > 0)
    parts.push_back(tally.lost_icc_profiles == 1
                        ? std::string("an ICC colour profile")
                        : std::to_string(tally.lost_icc_profiles) + " ICC colour profiles");
  if (parts.empty()) return {};
  std::string line = "The copy drops ";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Three parts read "the delays of 2 frames, the transparency of 1 and an ICC colour profile":
    // a comma before the second, "and" before the last.
    if (i > 0) line += i + 1 == parts.size() ? " and " : ", ";
    line += parts[i];
  }
  return line + ".\n";
}

}  // namespace inspector
