// A GIF back into the builder script that compiles to the same bytes, in one pass as it is read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "builder/language.h"
#include "builder/profile.h"
#include "gifstream/streams.h"
#include "textout/text_out.h"

namespace decompiler {

// Which build compiles the script back.
enum class Target { kBuild32, kBuild16 };

const builder::Profile& profile_of(Target target);
std::string_view program_of(Target target);  // the build's program name

// Bytes of the input that the script does not give back.
class NoteSink {
 public:
  virtual ~NoteSink() = default;
  virtual void note(std::uint64_t offset, std::string_view what) = 0;
};

// Where a data sub-block chain ends, for chains longer than the walk's look-ahead; the walk asks
// it only when the input is known to hold the chain whole (a regular file).
class ChainScout {
 public:
  virtual ~ChainScout() = default;
  // True when the chain that begins at `offset` (its first size byte) ends inside a sub-block.
  virtual bool ends_inside_sub_block(std::uint64_t offset) = 0;
  // Bytes of the input from `offset`, as many as fit or are there; 0 when it cannot.
  virtual std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
    (void)offset;
    (void)out;
    return 0;
  }
  // True when the input is no longer the one scouted: the walk read `bytes_read` bytes of it in
  // all, and a script of those bytes would rebuild neither the file as it was nor as it is.
  virtual bool input_changed(std::uint64_t bytes_read) {
    (void)bytes_read;
    return false;
  }
};

// What the script is to say beyond what every script says.
struct ScriptForm {
  // Images whose raster decodes cleanly as setimagepixels rows.
  bool pixels = false;
  // Images of more pixels stay as sub-blocks.
  std::uint64_t max_pixels = builder::kDefaultMaxPixels;
};

// The free text the script begins with, which the builder passes over.
struct ScriptHead {
  std::string_view input_name;
  std::optional<std::uint64_t> input_size;  // known for a regular file
  std::string_view script_name;             // empty: standard output
  bool target_forced = false;               // by -16 or -32, which the command then repeats
};

// What the input begins with, by the Header rule every walk over a GIF stream follows.
enum class Start {
  kGif,         // a Header of version 87a or 89a and a whole Logical Screen Descriptor
  kNotAGif,     // anything else: the script is not begun
  kReadFailed,  // a read error before both were read
};

struct Decompiled {
  Start start = Start::kGif;
  std::uint64_t bytes_read = 0;  // every byte of the input the script covers
  std::uint64_t blocks = 0;
  bool input_changed = false;  // while it was read (see ChainScout): the script is no good
  bool out_of_memory = false;  // the walk stopped there: the script is not whole
};

class Decompiler {
 public:
  Decompiler(gifstream::ByteSource& gif, Target target, NoteSink& notes,
             ChainScout* scout = nullptr, ScriptForm form = {});
  ~Decompiler();
  Decompiler(const Decompiler&) = delete;
  Decompiler& operator=(const Decompiler&) = delete;

  // Reads the Header and the Logical Screen Descriptor.
  Start read_prologue();
  // After a prologue read as kGif: writes the whole script and reads the input to its end.
  Decompiled write_script(textout::TextOut& script, const ScriptHead& head);

 private:
  class Walk;
  std::unique_ptr<Walk> walk_;
};

// The whole run in one call, for tests: nothing is written when the input is not a GIF.
Decompiled decompile(gifstream::ByteSource& gif, textout::TextOut& script, NoteSink& notes,
                     Target target, const ScriptHead& head = {}, ScriptForm form = {});

}  // namespace decompiler
