/*
 * Writes the composited frames of a GIF as raw RGBA, as one PNG per frame or as a single PNG
 * sheet. run_frames settles the profile, makes the refusals it can before opening the input, then
 * hands the descriptor to write_frames or write_sheet. Both drive compose with a sink that
 * receives the frames shown: the first writes them as they arrive, the second counts them in one
 * pass and lays them out in another. A sink stops the walk by returning false, so its own outcome
 * is looked at before the walk's, and compose_end puts the remaining endings into words.
 */
#include "inspector/frame_run.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/fd_streams.h"
#include "cli/files.h"
#include "cli/output.h"
#include "cli/program.h"
#include "cli/signals.h"
#include "gifstream/compositor.h"
#include "inspector/check_run.h"
#include "inspector/checker.h"
#include "inspector/frame_listing.h"
#include "inspector/png_writer.h"
#include "inspector/results.h"
#include "inspector/walk.h"

namespace inspector {
namespace {

constexpr std::string_view kFrameWhat = "Frame";
constexpr std::string_view kSheetWhat = "Sheet";
// One byte each for red, green, blue and alpha.
constexpr std::size_t kPixelBytes = 4;

std::string no_pixels_line(std::uint64_t number, std::uint32_t width, std::uint32_t height,
                           std::string_view shown) {
  return "quessa: frame " + std::to_string(number) + " has no pixels (its canvas is " +
         std::to_string(width) + " x " + std::to_string(height) + "), and no PNG holds none; \"" +
         std::string(shown) + "\" is not written\n";
}

// The refusals of a picture's file before anything is read: kOk, or the result, said.
Result refusal(cli::OutputFile& output, std::string_view what, std::string_view shown,
               std::string_view input_name, cli::Console& console) {
  const cli::OpenOutcome refused = output.refusal(input_name);
  if (refused == cli::OpenOutcome::kIsProtected) {
    console.err(std::string(what) + " \"" + std::string(shown) +
                "\" is the input file itself: it is left untouched.\n");
    return kOutputIsInput;
  }
  if (refused == cli::OpenOutcome::kRefused) {
    console.err(cli::refusal_line(what, shown, output.kept_gif()));
    return kOutputRefused;
  }
  return kOk;
}

// An interruption ends the run without a message. A refusal that turns up only at the opening
// keeps its own result, apart from a plain failure to open.
Result open_output(cli::OutputFile& output, std::string_view what, std::string_view shown,
                   int input_fd, cli::Console& console) {
  if (output.open(input_fd) == cli::OpenOutcome::kOpen) return kOk;
  if (cli::interrupted()) return kInterrupted;
  console.err(cli::reason_line(what, shown, output.opened()));
  return output.opened().outcome == cli::OpenOutcome::kRefused ? kOutputRefused : kFrameWriteFailed;
}

// After the picture went to `sink` (`written` false when a write or the library failed):
// closes the file, or removes it and says why.
Result close_output(cli::OutputFile& output, cli::FileSink& sink, bool written,
                    std::string_view what, std::string_view shown, cli::Console& console) {
  // After a failed write the flush is left out and the error is the sink's. When the sink has
  // none, the picture failed for another reason and EIO stands for it.
  written = written && sink.flush();
  int error = written ? 0 : sink.error() != 0 ? sink.error() : EIO;
  // Closing can fail as well, and the file is then discarded like one whose writing failed.
  if (error == 0) error = output.close();
  if (error == 0) return kOk;
  output.discard();
  console.err(cli::reason_line(what, shown, "written", error));
  return kFrameWriteFailed;
}

// Writes the frames the command line asks for, each as it is shown; the first failure stops it.
class FrameWriter final : public gifstream::FrameSink {
 public:
  FrameWriter(const CommandLine& cl, int input_fd, gifstream::ByteSink& out, cli::Console& console)
      : cl_(cl), input_fd_(input_fd), out_(out), console_(console) {
    if (cl.frame_number) only_ = frame_number_value(*cl.frame_number);
    // Raw output needs no file names. Otherwise the parsed pattern is dereferenced without a test,
    // so the command line must hold one that parse_frame_pattern accepts.
    if (!raw()) pattern_ = *parse_frame_pattern(*cl.frames_pattern);
  }

  bool frame(const gifstream::Frame& f) override {
    // Frames count from 0 in the compositor and from 1 for the user: index 4 is frame 5 in file
    // names, in messages and in the number asked for.
    const std::uint64_t number = f.index + 1;
    if (only_ && number != *only_) return true;
    // Means that a wanted frame was reached, not that its file succeeded. write_frames reads it to
    // tell when the number asked for lies past the last frame.
    written_ = true;
    if (cli::interrupted()) {
      result_ = kInterrupted;
      return false;
    }
    if (raw()) {
      // A reader that closed the pipe has taken what it wanted: no failure.
      if (!out_.write(f.rgba) && !out_.closed_by_reader()) {
        console_.err(output_failed_line(out_.error()));
        result_ = kFrameWriteFailed;
      }
    } else {
      result_ = write_file(f, pattern_.name(number));
    }
    // One frame asked for: the rest of the file need not be composited.
    return result_ == kOk && !only_;
  }

  bool raw() const { return cli::names_standard_output(*cl_.frames_pattern); }
  bool written() const { return written_; }
  Result result() const { return result_; }

 private:
  Result write_file(const gifstream::Frame& f, const std::string& name) {
    const std::string shown = console_.shown(name);
    // Tested before the output file is touched, so a frame without pixels leaves no empty file
    // behind.
    if (f.width == 0 || f.height == 0) {
      console_.err(no_pixels_line(f.index + 1, f.width, f.height, shown));
      return kFrameWriteFailed;
    }
    cli::OutputFile output(name,
                           cl_.force ? cli::Overwrite::kAnything : cli::Overwrite::kEmptyOnly);
    // The check by name comes first, so a file turned down there is never opened. The one made at
    // the opening gets the input's descriptor instead of its name.
    Result r = refusal(output, kFrameWhat, shown, *cl_.input_name, console_);
    if (r == kOk) r = open_output(output, kFrameWhat, shown, input_fd_, console_);
    if (r != kOk) return r;
    cli::FileSink sink(output.fd());
    const bool written = write_png(f.rgba, f.width, f.height, sink);
    return close_output(output, sink, written, kFrameWhat, shown, console_);
  }

  const CommandLine& cl_;
  int input_fd_;
  gifstream::ByteSink& out_;
  cli::Console& console_;
  std::optional<std::uint64_t> only_;
  FramePattern pattern_;
  bool written_ = false;
  Result result_ = kOk;
};

// The first pass of a sheet: how many frames, and their size.
class FrameCount final : public gifstream::FrameSink {
 public:
  bool frame(const gifstream::Frame& f) override {
    // The first frame's size stands for the whole sheet; SheetWriter stops at a frame of another
    // size.
    if (frames == 0) {
      width = f.width;
      height = f.height;
    }
    ++frames;
    return !cli::interrupted();
  }
  std::uint64_t frames = 0;
  std::uint32_t width = 0, height = 0;
};

// The second: each row of the sheet written once its last frame is shown, the frames before it
// in that row held.
class SheetWriter final : public gifstream::FrameSink {
 public:
  // held_ has room for one frame fewer than a row, because the last one goes straight from the
  // compositor's view into the PNG: 10 frames in 4 columns need room for 3. The count must be at
  // least 1, or the subtraction wraps. The count, the layout and the PNG are kept by reference and
  // must outlive the writer.
  SheetWriter(const FrameCount& count, const SheetLayout& layout, PngRows& png)
      : count_(count),
        layout_(layout),
        png_(png),
        frame_bytes_(std::size_t{count.width} * count.height * kPixelBytes),
        held_(static_cast<std::size_t>(std::min(layout.columns, count.frames) - 1) * frame_bytes_),
        row_(static_cast<std::size_t>(layout.width) * kPixelBytes) {}

  bool frame(const gifstream::Frame& f) override {
    if (cli::interrupted()) {
      interrupted_ = true;
      return false;
    }
    // The same input gives the same frames; another one stops the sheet.
    if (f.index != taken_ || taken_ >= count_.frames || f.width != count_.width ||
        f.height != count_.height) {
      changed_ = true;
      return false;
    }
    // Counted before the test below, so that taken_ equals the count once the last frame is here.
    ++taken_;
    const std::uint64_t column = f.index % layout_.columns;
    // A row is due when its last column is filled or the last frame has come. With 10 frames in 4
    // columns, index 3 writes a row of 4, and index 9, in column 1, writes a row of 2.
    if (column + 1 < layout_.columns && taken_ < count_.frames) {
      // The pixels are copied because the compositor's view of them does not outlast the start of
      // its next image.
      std::memcpy(held_.data() + column * frame_bytes_, f.rgba.data(), frame_bytes_);
      return true;
    }
    failed_ = !write_row_of_frames(f, static_cast<std::size_t>(column) + 1);
    return !failed_;
  }

  bool whole() const { return taken_ == count_.frames && !failed_; }
  bool failed() const { return failed_; }
  // A second pass that ends with too few frames also counts as a changed input, unless a failed
  // write or an interruption explains it.
  bool changed() const { return changed_ || (!failed_ && !interrupted_ && !whole()); }
  bool interrupted() const { return interrupted_; }

 private:
  // `last` ends a row of `filled` frames: the others are held. The gap rows below it are
  // written too, unless it is the sheet's last row.
  bool write_row_of_frames(const gifstream::Frame& last, std::size_t filled) {
    // The sheet is put together one pixel row at a time. A cell is a frame's row and the gap to
    // its right; row_ starts as zeros and no frame is copied over the gaps, so they stay
    // transparent.
    const std::size_t frame_row = std::size_t{count_.width} * kPixelBytes;
    const std::size_t cell = frame_row + std::size_t{kSheetGap} * kPixelBytes;
    for (std::uint32_t y = 0; y < count_.height; ++y) {
      const std::size_t at = y * frame_row;
      for (std::size_t k = 0; k + 1 < filled; ++k)
        std::memcpy(row_.data() + k * cell, held_.data() + k * frame_bytes_ + at, frame_row);
      std::memcpy(row_.data() + (filled - 1) * cell, last.rgba.data() + at, frame_row);
      if (!png_.row(row_.data())) return false;
    }
    if (last.index + 1 == count_.frames) return true;
    // Cells past the last frame stay as transparent as the gaps.
    std::fill(row_.begin(), row_.end(), std::uint8_t{0});
    for (std::uint32_t g = 0; g < kSheetGap; ++g) {
      if (!png_.row(row_.data())) return false;
    }
    return true;
  }

  const FrameCount& count_;
  const SheetLayout& layout_;
  PngRows& png_;
  std::size_t frame_bytes_;
  std::vector<std::uint8_t> held_;
  std::vector<std::uint8_t> row_;
  std::uint64_t taken_ = 0;
  bool failed_ = false, changed_ = false, interrupted_ = false;
};

// The run's end after a walk that composited: kOk, or the result that ends it, said once.
Result compose_end(const gifstream::Compositor& compositor, Result walked, const WalkEnd& end,
                   const cli::FdSource& source, const std::string& shown, cli::Console& console) {
  // The canvas limit comes first because it also cuts the walk short. The walk's result counts
  // only while the compositor is still running: after a stop the walk met an early end of input,
  // and its complaint would say nothing about the file.
  if (compositor.state() == gifstream::CompositorState::kCanvasTooLarge) {
    console.err("quessa: \"" + shown + "\" asks for a canvas of " +
                std::to_string(compositor.wanted_pixels()) + " pixels, more than the " +
                std::to_string(gifstream::kDefaultMaxCanvasPixels) +
                " that quessa composites; no frame is written\n");
    return kCanvasTooLarge;
  }
  if (cli::interrupted()) return kInterrupted;
  if (walked != kOk && compositor.state() == gifstream::CompositorState::kRunning) {
    if (walked == kInputReadFailed) {
      console.err(cli::reason_line("Input GIF", shown, "read", source.error()));
    } else {
      console.err(walk_end_line(shown, walked, end));
    }
    return walked;
  }
  return kOk;
}

Result write_frames(const CommandLine& cl, const gifstream::CompositorProfile& profile,
                    int input_fd, gifstream::ByteSink& out, cli::Console& console) {
  const std::string shown = console.shown(*cl.input_name);
  FrameWriter writer(cl, input_fd, out, console);
  gifstream::Compositor compositor(profile, writer);
  cli::FdSource source(input_fd);
  WalkEnd end;
  const Result walked = compose(source, compositor, &end);
  // The writer has already said what went wrong, and its failure is what stopped the walk.
  if (writer.result() != kOk) return writer.result();
  // The number asked for was never reached. If the walk itself ended badly, its result is returned
  // in place of kNoSuchFrame.
  if (compositor.state() != gifstream::CompositorState::kCanvasTooLarge && !cli::interrupted() &&
      !writer.written() && cl.frame_number) {
    console.err("quessa: \"" + shown + "\" shows " + std::to_string(compositor.frames_shown()) +
                " frames under profile " + std::string(profile.name) + ", so no frame " +
                *cl.frame_number + "\n");
    return walked != kOk ? walked : kNoSuchFrame;
  }
  return compose_end(compositor, walked, end, source, shown, console);
}

// Reads the input twice: once to count the frames, which the picture's size needs, and once to
// write them. Nothing is written when the first finds no frame to show.
Result write_sheet(const CommandLine& cl, const gifstream::CompositorProfile& profile, int input_fd,
                   cli::OutputFile& output, cli::Console& console) {
  const std::string shown = console.shown(*cl.input_name);
  const std::string sheet_shown = console.shown(*cl.sheet_name);
  // The second pass starts again from this offset, which need not be 0. A descriptor that cannot
  // seek is turned down here, before a byte of it is read.
  const off_t start = ::lseek(input_fd, 0, SEEK_CUR);
  if (start < 0) {
    console.err(
        "quessa: --sheet reads its GIF twice, and \"" + shown +
        "\" cannot be read again (it is a pipe, a socket or a terminal); name a file instead\n");
    return kNoInput;
  }
  FrameCount count;
  {
    gifstream::Compositor compositor(profile, count);
    cli::FdSource source(input_fd);
    WalkEnd end;
    const Result walked = compose(source, compositor, &end);
    // A walk that fails after showing a frame does not end the run here: the sheet is made of the
    // frames there are, and the compose_end after the second pass reports the failure.
    if (count.frames == 0 || compositor.state() != gifstream::CompositorState::kRunning ||
        cli::interrupted()) {
      const Result r = compose_end(compositor, walked, end, source, shown, console);
      if (r != kOk) return r;
      console.err("quessa: \"" + shown + "\" shows no frame under profile " +
                  std::string(profile.name) + ", and no PNG holds none; \"" + sheet_shown +
                  "\" is not written\n");
      return kFrameWriteFailed;
    }
  }
  if (count.width == 0 || count.height == 0) {
    console.err(no_pixels_line(1, count.width, count.height, sheet_shown));
    return kFrameWriteFailed;
  }
  const SheetLayout layout = sheet_layout(count.frames, count.width, count.height);
  // Past this test the casts to 32 bits for png.start lose nothing.
  if (layout.width > kPngMaxSide || layout.height > kPngMaxSide) {
    console.err("quessa: the sheet of \"" + shown + "\" would be " + std::to_string(layout.width) +
                " x " + std::to_string(layout.height) + " pixels, more than a PNG holds; \"" +
                sheet_shown + "\" is not written\n");
    return kCanvasTooLarge;
  }
  if (::lseek(input_fd, start, SEEK_SET) != start) {
    console.err(cli::reason_line("Input GIF", shown, "read again", errno));
    return kInputReadFailed;
  }
  // Opened only now that the count and the size are known, so an input that gives no sheet leaves
  // the output unopened.
  if (const Result r = open_output(output, kSheetWhat, sheet_shown, input_fd, console); r != kOk)
    return r;
  cli::FileSink sink(output.fd());
  PngRows png(sink);
  SheetWriter writer(count, layout, png);
  gifstream::Compositor compositor(profile, writer);
  cli::FdSource source(input_fd);
  WalkEnd end;
  const bool started = png.start(static_cast<std::uint32_t>(layout.width),
                                 static_cast<std::uint32_t>(layout.height));
  // Without a started PNG there is no second walk. The writer has then taken no frame and would
  // call the input changed, which is why the test of changed() asks for started too; close_output
  // reports the failure.
  const Result walked = started ? compose(source, compositor, &end) : kOk;
  // Settled before the tests below, which could put a short count down to a changed input.
  if (writer.interrupted() || cli::interrupted()) {
    output.discard();
    return kInterrupted;
  }
  if (started && writer.changed()) {
    output.discard();
    console.err("quessa: \"" + shown + "\" changed while its sheet was made; \"" + sheet_shown +
                "\" is not written\n");
    return kFrameWriteFailed;
  }
  // The PNG is finished only when as many frames were taken as the first pass counted.
  const bool written = started && writer.whole() && png.finish();
  if (const Result r = close_output(output, sink, written, kSheetWhat, sheet_shown, console);
      r != kOk)
    return r;
  // The sheet is closed and kept by now, even if this returns the error of a damaged input.
  return compose_end(compositor, walked, end, source, shown, console);
}

}  // namespace

// Picks the smallest number of columns whose square reaches the frame count, within the limits. If
// they allow it, 10 frames get 4 columns, as 3 x 3 is too few, and 3 rows. There must be at least
// one frame: with none, the row count is 0 and the height wraps.
SheetLayout sheet_layout(std::uint64_t frames, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t frame_bytes = std::uint64_t{width} * height * kPixelBytes;
  // SheetWriter holds one frame fewer than there are columns, so this limit lets it hold as many
  // as fit in kSheetHeldBytes and one more. Even a huge frame may thus have 2 columns. The inner
  // max avoids a division by zero for a frame without pixels.
  const std::uint64_t most = std::min(
      {kMaxSheetColumns, frames, 2 + kSheetHeldBytes / std::max<std::uint64_t>(frame_bytes, 1)});
  SheetLayout s;
  s.columns = 1;
  while (s.columns < most && s.columns * s.columns < frames) ++s.columns;
  // Rounded up, so a row that is not full still counts: (10 + 3) / 4 is 3.
  s.rows = (frames + s.columns - 1) / s.columns;
  // Gaps lie between cells only, not at the edges: 4 columns have 3 gaps.
  s.width = s.columns * width + (s.columns - 1) * kSheetGap;
  s.height = s.rows * height + (s.rows - 1) * kSheetGap;
  return s;
}

int run_frames(const CommandLine& cl, gifstream::ByteSink& out, gifstream::ByteSink& err,
               Terminals terminals) {
  cli::Console console(out, err, false, terminals);
  // A sheet is a PNG whatever its name, and frames_pattern is looked at only when no sheet is
  // asked for.
  const bool raw = !cl.sheet_name && cli::names_standard_output(*cl.frames_pattern);
  if (!raw && !png_available()) {
    console.err(
        "quessa: this build of quessa writes no PNG: it was configured without libpng (Debian: "
        "install libpng-dev, then configure and build again); --frames - writes raw RGBA\n");
    return kPngUnavailable;
  }
  // The name is looked up without a test of the outcome, so the command line must hold a known
  // profile.
  const gifstream::CompositorProfile& profile =
      cl.profile ? *gifstream::find_compositor_profile(*cl.profile) : gifstream::kBrowserProfile;
  const std::string& name = *cl.input_name;
  // The sheet's refusals come before the input is opened: a FIFO is never read for nothing.
  std::optional<cli::OutputFile> sheet;
  if (cl.sheet_name) {
    sheet.emplace(*cl.sheet_name,
                  cl.force ? cli::Overwrite::kAnything : cli::Overwrite::kEmptyOnly);
    if (const Result r = refusal(*sheet, kSheetWhat, console.shown(*cl.sheet_name), name, console);
        r != kOk)
      return r;
  }
  const cli::Input input = cli::open_input(name);
  if (input.interrupted) return kInterrupted;
  if (input.fd < 0) {
    console.err(cli::reason_line("Input GIF", console.shown(name), "opened", input.error));
    return kNoInput;
  }
  console.flush();  // the frames go to standard output itself, past the console
  Result result = kOk;
  try {
    result = sheet ? write_sheet(cl, profile, input.fd, *sheet, console)
                   : write_frames(cl, profile, input.fd, out, console);
  } catch (const std::bad_alloc&) {
    // A sheet cut short by the lack of memory is removed. The input is still closed below, as
    // after the other outcomes of the try block.
    if (sheet && sheet->is_open()) sheet->discard();
    console.err("quessa: out of memory\n");
    result = kOutOfMemory;
  }
  cli::close_input(input);
  console.flush();
  return result;
}

}  // namespace inspector
