// The repair over arbitrary bytes, read whole and in pieces, and its patch undone.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "gifstream/hash64.h"
#include "inspector/patch.h"
#include "inspector/repair.h"

namespace {

// Aborting makes a broken property end the process, which the fuzzer records as a crash along with
// the input that caused it.
void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// The patch's lines, checked as the edits come: ascending, apart, each of a class's check.
class Checked final : public inspector::EditSink {
 public:
  explicit Checked(inspector::EditSink& lines) : lines_(lines) {}
  void begin(std::uint64_t offset, std::string_view check) override {
    // Only a smaller offset fails, so an edit may start exactly where the last one stopped. After
    // an edit at 10 that deletes 3 bytes, 13 passes and 12 aborts.
    if (offset < after_last_) fail("an edit before the end of the one before it");
    bool known = false;
    for (const std::string_view name : inspector::kRepairCheckNames) known = known || name == check;
    if (!known) fail("an edit of no class of the repair");
    after_last_ = offset;
    lines_.begin(offset, check);
  }
  void deleted(std::span<const std::uint8_t> bytes) override {
    // Offsets count input bytes, so deleted bytes move the mark on, over as many calls as they
    // come in, while inserted bytes leave it alone.
    after_last_ += bytes.size();
    lines_.deleted(bytes);
  }
  void inserted(std::span<const std::uint8_t> bytes) override { lines_.inserted(bytes); }
  void end(std::string_view why) override {
    if (why.empty()) fail("an edit without a reason");
    lines_.end(why);
  }

 private:
  // Held by reference, so the wrapped sink must outlive this object; repair() declares the writer
  // first for that.
  inspector::EditSink& lines_;
  std::uint64_t after_last_ = 0;
};

struct Repaired {
  inspector::RepairTally tally;
  std::vector<std::uint8_t> out, patch;
};

// The input must hold the same bytes that the source hands out: the header's input size and hash
// are taken from it, not from what was read.
Repaired repair(gifstream::ByteSource& in, std::span<const std::uint8_t> input) {
  gifstream::MemorySink out, lines;
  inspector::PatchWriter writer(lines);
  Checked checked(writer);
  Repaired r;
  r.tally = inspector::repair_stream(in, out, checked);
  gifstream::Hash64 in_hash, out_hash;
  in_hash.add(input);
  out_hash.add(out.bytes());
  // The header carries the output's size and hash and the number of edits, known only once the
  // repair has run. The edit lines therefore gather in a sink of their own and are appended after
  // it.
  const std::string head = inspector::patch_header_line({.input_size = input.size(),
                                                         .input_hash = in_hash.value(),
                                                         .output_size = out.bytes().size(),
                                                         .output_hash = out_hash.value(),
                                                         .edits = r.tally.edits()});
  r.out = out.bytes();
  r.patch.assign(head.begin(), head.end());
  r.patch.insert(r.patch.end(), lines.bytes().begin(), lines.bytes().end());
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // Byte 0: the read pattern of the second reading.
  const std::vector<std::size_t> split = gifstream::split_pattern(data[0]);
  const std::span<const std::uint8_t> gif(data + 1, size - 1);

  gifstream::MemorySource whole(gif);
  const Repaired first = repair(whole, gif);
  if (first.tally.gif && first.tally.input_bytes != gif.size())
    fail("the repair did not read a GIF to its end");
  if (!first.tally.gif && (!first.out.empty() || first.tally.edits() != 0))
    fail("a copy of what is no GIF");
  // With 100 bytes in, 5 deleted and 2 inserted, the copy must have 97.
  if (first.tally.gif &&
      first.out.size() != gif.size() - first.tally.deleted() + first.tally.inserted())
    fail("the copy is not the input less what was deleted and with what was inserted");
  if (first.tally.output_bytes != first.out.size()) fail("the copy's count is not its size");

  gifstream::SplitSource pieces(gif, split);
  const Repaired second = repair(pieces, gif);
  // An input no longer than the first piece can be handed out whole, so a short read is demanded
  // only beyond that length.
  if (!split.empty() && gif.size() > split.front() && pieces.short_reads() == 0)
    fail("the split source handed out no short read");
  // Comparing the patches also compares the edits' places, checks and reasons, which equal copies
  // alone would not show.
  if (first.out != second.out || first.patch != second.patch)
    fail("the repair depends on how the input was read");

  if (!first.tally.gif) return 0;  // no copy, and so no patch
  gifstream::MemorySource repaired(first.out), patch(first.patch);
  gifstream::MemorySink back;
  const inspector::UndoResult undone =
      inspector::undo_patch(repaired, patch, back, first.out.size());
  if (undone.outcome != inspector::UndoOutcome::kDone) fail("the patch does not undo the repair");
  if (back.bytes() != std::vector<std::uint8_t>(gif.begin(), gif.end()))
    fail("the undo does not give the input back byte for byte");
  return 0;
}
