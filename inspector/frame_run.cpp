#include "inspector/frame_run.h"

#include <new>
#include <optional>
#include <string>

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

// Writes the frames the command line asks for, each as it is shown; the first failure stops it.
class FrameWriter final : public gifstream::FrameSink {
 public:
  FrameWriter(const CommandLine& cl, int input_fd, gifstream::ByteSink& out, cli::Console& console)
      : cl_(cl), input_fd_(input_fd), out_(out), console_(console) {
    if (cl.frame_number) only_ = frame_number_value(*cl.frame_number);
    if (!raw()) pattern_ = *parse_frame_pattern(*cl.frames_pattern);
  }

  bool frame(const gifstream::Frame& f) override {
    const std::uint64_t number = f.index + 1;
    if (only_ && number != *only_) return true;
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
    if (f.width == 0 || f.height == 0) {
      console_.err("quessa: frame " + std::to_string(f.index + 1) +
                   " has no pixels (its canvas is " + std::to_string(f.width) + " x " +
                   std::to_string(f.height) + "), and no PNG holds none; \"" + shown +
                   "\" is not written\n");
      return kFrameWriteFailed;
    }
    cli::OutputFile output(name,
                           cl_.force ? cli::Overwrite::kAnything : cli::Overwrite::kEmptyOnly);
    const cli::OpenOutcome refusal = output.refusal(*cl_.input_name);
    if (refusal == cli::OpenOutcome::kIsProtected) {
      console_.err(std::string(kFrameWhat) + " \"" + shown +
                   "\" is the input file itself: it is left untouched.\n");
      return kOutputIsInput;
    }
    if (refusal == cli::OpenOutcome::kRefused) {
      console_.err(cli::refusal_line(kFrameWhat, shown, output.kept_gif()));
      return kOutputRefused;
    }
    if (output.open(input_fd_) != cli::OpenOutcome::kOpen) {
      if (cli::interrupted()) return kInterrupted;
      console_.err(cli::reason_line(kFrameWhat, shown, output.opened()));
      return output.opened().outcome == cli::OpenOutcome::kRefused ? kOutputRefused
                                                                   : kFrameWriteFailed;
    }
    int error = 0;
    {
      cli::FileSink sink(output.fd());
      const bool written = write_png(f.rgba, f.width, f.height, sink) && sink.flush();
      error = written ? 0 : sink.error() != 0 ? sink.error() : EIO;
    }
    if (error == 0) error = output.close();
    if (error == 0) return kOk;
    output.discard();
    console_.err(cli::reason_line(kFrameWhat, shown, "written", error));
    return kFrameWriteFailed;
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

}  // namespace

int run_frames(const CommandLine& cl, gifstream::ByteSink& out, gifstream::ByteSink& err,
               Terminals terminals) {
  cli::Console console(out, err, false, terminals);
  const bool raw = cli::names_standard_output(*cl.frames_pattern);
  if (!raw && !png_available()) {
    console.err(
        "quessa: this build of quessa writes no PNG: it was configured without libpng (Debian: "
        "install libpng-dev, then configure and build again); --frames - writes raw RGBA\n");
    return kPngUnavailable;
  }
  const gifstream::CompositorProfile& profile =
      cl.profile ? *gifstream::find_compositor_profile(*cl.profile) : gifstream::kBrowserProfile;
  const std::string& name = *cl.input_name;
  const cli::Input input = cli::open_input(name);
  if (input.interrupted) return kInterrupted;
  if (input.fd < 0) {
    console.err(cli::reason_line("Input GIF", console.shown(name), "opened", input.error));
    return kNoInput;
  }
  console.flush();  // the raw frames go to standard output itself, past the console
  Result result = kOk;
  try {
    FrameWriter writer(cl, input.fd, out, console);
    gifstream::Compositor compositor(profile, writer);
    cli::FdSource source(input.fd);
    WalkEnd end;
    const Result walked = compose(source, compositor, &end);
    if (writer.result() != kOk) {
      result = writer.result();
    } else if (compositor.state() == gifstream::CompositorState::kCanvasTooLarge) {
      console.err("quessa: \"" + console.shown(name) + "\" asks for a canvas of " +
                  std::to_string(compositor.wanted_pixels()) + " pixels, more than the " +
                  std::to_string(gifstream::kDefaultMaxCanvasPixels) +
                  " that quessa composites; no frame is written\n");
      result = kCanvasTooLarge;
    } else if (cli::interrupted()) {
      result = kInterrupted;
    } else if (!writer.written() && cl.frame_number) {
      console.err("quessa: \"" + console.shown(name) + "\" shows " +
                  std::to_string(compositor.frames_shown()) + " frames under profile " +
                  std::string(profile.name) + ", so no frame " + *cl.frame_number + "\n");
      result = walked != kOk ? walked : kNoSuchFrame;
    } else if (walked != kOk && compositor.state() == gifstream::CompositorState::kRunning) {
      if (walked == kInputReadFailed) {
        console.err(cli::reason_line("Input GIF", console.shown(name), "read", source.error()));
      } else {
        console.err(walk_end_line(console.shown(name), walked, end));
      }
      result = walked;
    }
  } catch (const std::bad_alloc&) {
    console.err("quessa: out of memory\n");
    result = kOutOfMemory;
  }
  cli::close_input(input);
  console.flush();
  return result;
}

}  // namespace inspector
