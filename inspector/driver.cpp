#include "inspector/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "inspector/fd_streams.h"
#include "inspector/listing.h"
#include "inspector/options.h"
#include "inspector/results.h"
#include "inspector/text_out.h"
#include "inspector/walk.h"

namespace inspector {
namespace {

constexpr std::string_view kBanner =
    "\033[J\n"
    "Quessa 0.00, Copyright (C) the Quessa authors. All rights reserved.\n"
    "\n"
    "    \"The GIF format is the property of its owner, who holds the rights\n"
    "     in it; \"GIF\" is a service mark of that owner, used here only to\n"
    "     name the format.\"\n"
    "\n"
    "  No part of an LZW compression or decompression engine was used in\n"
    "  making this software: image data pass through it as opaque bytes,\n"
    "  never coded or decoded.\n"
    "\n"
    " Quessa can _completely_ disassemble any GIF file and display it\n"
    " on your console for you. If you wish you can redirect its output to a\n"
    " file for later viewing or specify an output file to copy the GIF.\n";

constexpr std::string_view kUsage =
    "\n    USAGE:     QUESSA [-<options>] inputGIF [outputGIF]\n\n"
    "    <options>  remove these:        1    Single line output\n"
    "      C    Comments               | U    Unknown extensions\n"
    "      T    Plain text extensions  | G    Graphic control extensions\n"
    "      N    Netscape loops         | A    All the above";

// Standard output is flushed before every write to standard error, so a shared pipe keeps order.
class Console {
 public:
  Console(gifstream::ByteSink& out, gifstream::ByteSink& err, Terminals terminals)
      : out_(out, terminals.out), err_(err), err_terminal_(terminals.err) {}
  TextOut& out() { return out_; }
  // A file name as it may be shown on standard error.
  std::string err_name(const std::string& name) const {
    return err_terminal_ ? visible_on_terminal(name) : name;
  }
  void say(std::string_view text) {
    out_.flush();
    (void)err_.write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }

 private:
  TextOut out_;
  gifstream::ByteSink& err_;
  bool err_terminal_;
};

void print_plan(Console& console, const CommandLine& cl) {
  const Options& o = cl.options;
  if (!o.strips_anything() && cl.output_name.empty()) return;
  std::string plan = "Quessa will be:\n";
  if (!cl.output_name.empty()) {
    plan += "  Writing a new GIF file (" + console.err_name(cl.output_name) + ").\n";
  }
  if (o.strip_comments) plan += "  Stripping Comments from GIF stream.\n";
  if (o.strip_unknown) plan += "  Stripping Unknown blocks from GIF stream.\n";
  if (o.strip_plain_text) plan += "  Stripping Plain text blocks from GIF stream.\n";
  if (o.strip_graphic_control) plan += "  Stripping Graphic Control blocks from GIF stream.\n";
  if (o.strip_netscape_loops) plan += "  Stripping Netscape Loops from GIF stream.\n";
  console.say(plan);
}

struct FileId {
  dev_t device;
  ino_t inode;
};

std::optional<FileId> file_id(int fd, const std::string& name) {
  struct stat st;
  if (fd >= 0 ? ::fstat(fd, &st) : ::stat(name.c_str(), &st)) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// True when `output` names the file `input_fd` (or, unopened, `input_name`) is.
bool names_input(const std::string& output, int input_fd, const std::string& input_name) {
  const auto in = file_id(input_fd, input_name);
  const auto out = file_id(-1, output);
  return in && out && in->device == out->device && in->inode == out->inode;
}

}  // namespace

int run(std::span<const std::string_view> words, gifstream::ByteSink& out_sink,
        gifstream::ByteSink& err_sink, bool listing_discarded, Terminals terminals) {
  Console console(out_sink, err_sink, terminals);
  console.say(kBanner);

  const CommandLine cl = parse_command_line(words);
  Result result = kOk;
  int input_fd = -1;
  int output_fd = -1;
  if (cl.no_arguments) {
    result = kNoArguments;
  } else {
    if (cl.input_name) input_fd = ::open(cl.input_name->c_str(), O_RDONLY | O_CLOEXEC);
    print_plan(console, cl);
    if (!cl.output_name.empty()) {
      if (cl.input_name && names_input(cl.output_name, input_fd, *cl.input_name)) {
        console.say("Output GIF \"" + console.err_name(cl.output_name) +
                    "\" is the input file itself: it is left untouched.\n");
        result = kOutputIsInput;
      } else {
        output_fd = ::open(cl.output_name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (output_fd < 0) {
          console.say("Output GIF \"" + console.err_name(cl.output_name) +
                      "\" cannot be created: " + std::strerror(errno) + ".\n");
        }
      }
    }
    if (result == kOk) {
      if (input_fd < 0) {
        result = kNoInput;
      } else {
        FdSource input(input_fd);
        std::optional<gifstream::FileSink> copy;
        if (output_fd >= 0) copy.emplace(output_fd);
        NormalListing normal(console.out());
        SingleLineListing single_line(console.out());
        DiscardedListing discarded;
        Listing& listing = listing_discarded        ? static_cast<Listing&>(discarded)
                           : cl.options.single_line ? static_cast<Listing&>(single_line)
                                                    : normal;
        result = inspect(input, listing, copy ? &*copy : nullptr, cl.options, *cl.input_name);
        if (copy && !copy->flush() && result == kOk) result = kCopyFailed;
      }
    }
    if (input_fd >= 0) ::close(input_fd);
    if (!cl.output_name.empty() && output_fd < 0 && result == kOk) result = kCopyFailed;
  }

  if (output_fd >= 0) {
    if (::close(output_fd) != 0 && result == kOk) result = kCopyFailed;
    if (result != kOk) {
      console.out().put("Your output GIF \"");
      console.out().put_text(cl.output_name);
      console.out().put("\" may be corrupt.\nEncountered error(s) processing GIF data stream\n");
    }
  }
  if (result == kNoArguments || result == kNoInput) console.say(kUsage);
  console.say("\n\nQUESSA return code = " + std::to_string(result) + "\n");
  return result;
}

}  // namespace inspector
