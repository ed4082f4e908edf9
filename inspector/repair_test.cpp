// The repair of damaged streams: the copy's bytes, the patch's lines, and the undo that gives
// the input back or refuses a patch that does not belong to the file.
#include "inspector/repair.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gifstream/hash64.h"
#include "inspector/patch.h"

namespace inspector {
namespace {

using gifstream::from_hex;
using gifstream::MemorySink;
using gifstream::MemorySource;
using gifstream::SplitSource;
using gifstream::to_hex;
using Bytes = std::vector<std::uint8_t>;

// A 1 x 1 screen with a two-entry Global Color Table (bytes 0 to 18); the image at byte 19,
// its code size at 29, its data sub-block at 30 and terminator at 33; the Trailer at 34.
constexpr std::string_view kStart = "47 49 46 38 39 61 01 00 01 00 80 00 00 00 00 00 FF FF FF";
// The data sub-block holds 44 01. With code size 2 the codes are three bits wide and packed from
// the low bit up, so it reads 100 (4, the Clear Code), 000 (color index 0) and 101 (5, the End of
// Information Code): one whole pixel. The code size cases need a raster that decodes at size 2.
constexpr std::string_view kImage = "2C 00 00 00 00 01 00 01 00 00 02 02 44 01 00";
// Nineteen bytes, terminator included. Between kStart and kImage it moves whatever follows the
// image to 19 + 19 + 15 = 53, the offset expected for a second loop extension.
constexpr std::string_view kLoop = "21 FF 0B 4E 45 54 53 43 41 50 45 32 2E 30 03 01 00 00 00";

std::string join(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) {
    if (!s.empty() && !p.empty()) s += ' ';
    s += p;
  }
  return s;
}

// Keeps the patch's lines, each without its sentence (which the manual page's tests hold).
struct Repaired {
  RepairTally tally;
  std::string hex;
  std::vector<std::string> edits;  // offset check delete insert
  Bytes patch;                     // the whole patch, its first line included
};

// Turns each edit into one line: offset, check, then the deleted and the inserted bytes in
// brackets of their own. It relies on the order begin, deleted, inserted, end, and copes with
// either middle call coming several times or not at all.
class EditLines final : public EditSink {
 public:
  explicit EditLines(std::vector<std::string>& lines) : lines_(lines) {}
  void begin(std::uint64_t offset, std::string_view check) override {
    line_ = std::to_string(offset) + " " + std::string(check) + " [";
    deleting_ = true;
  }
  // Every piece ends in its own space, so the line is the same whether the bytes come in one call
  // or in many. Each byte takes three characters, which the offset check in the first test counts
  // on.
  void deleted(std::span<const std::uint8_t> bytes) override { line_ += to_hex(bytes) + ' '; }
  void inserted(std::span<const std::uint8_t> bytes) override {
    // The first inserted bytes close the bracket of the deleted ones; later pieces of the same
    // edit find the flag already false and only append.
    if (deleting_) line_ += "] [";
    deleting_ = false;
    line_ += to_hex(bytes) + ' ';
  }
  void end(std::string_view why) override {
    // An edit that only deletes never reached inserted(), so its second bracket is opened here and
    // stays empty, as in "35 after-trailer [00 3B 47 ] []".
    if (deleting_) line_ += "] [";
    EXPECT_FALSE(why.empty());
    lines_.push_back(line_ + "]");
  }

 private:
  std::vector<std::string>& lines_;
  std::string line_;
  bool deleting_ = true;
};

// Both sinks at once.
class TwoSinks final : public EditSink {
 public:
  // Holds references, so both sinks must outlive it. One run of the repair feeds both, which ties
  // the edits a case compares to the patch its undo reads.
  TwoSinks(EditSink& a, EditSink& b) : a_(a), b_(b) {}
  void begin(std::uint64_t o, std::string_view c) override { a_.begin(o, c), b_.begin(o, c); }
  void deleted(std::span<const std::uint8_t> x) override { a_.deleted(x), b_.deleted(x); }
  void inserted(std::span<const std::uint8_t> x) override { a_.inserted(x), b_.inserted(x); }
  void end(std::string_view w) override { a_.end(w), b_.end(w); }

 private:
  EditSink &a_, &b_;
};

std::uint64_t hash_of(std::span<const std::uint8_t> bytes) {
  gifstream::Hash64 h;
  h.add(bytes);
  return h.value();
}

// The repair of `input`, read in pieces of 1, 2 and 3 bytes by turns.
Repaired repair(const Bytes& input) {
  static constexpr std::size_t kPieces[] = {1, 2, 3};
  SplitSource source(input, kPieces);
  // The edit lines are gathered on their own, because the header that stands before them holds the
  // copy's size and hash and the number of edits, known only once repair_stream has returned.
  MemorySink out, lines;
  Repaired r;
  EditLines edits(r.edits);
  PatchWriter writer(lines);
  TwoSinks both(edits, writer);
  r.tally = repair_stream(source, out, both);
  r.hex = out.hex();
  const std::string head = patch_header_line({.input_size = input.size(),
                                              .input_hash = hash_of(input),
                                              .output_size = out.bytes().size(),
                                              .output_hash = hash_of(out.bytes()),
                                              .edits = r.tally.edits()});
  r.patch.assign(head.begin(), head.end());
  r.patch.insert(r.patch.end(), lines.bytes().begin(), lines.bytes().end());
  return r;
}

// What the undo wrote stays in `out` for the caller to compare. With size_known false the size of
// the repaired file is withheld, so a wrong length can show only through reading.
UndoResult undo(const Bytes& repaired, const Bytes& patch, MemorySink& out,
                bool size_known = true) {
  MemorySource in(repaired, 7), p(patch, 5);
  return undo_patch(in, p, out,
                    size_known ? std::optional<std::uint64_t>(repaired.size()) : std::nullopt);
}

struct Case {
  const char* name;
  std::string input;
  std::string want;  // the repaired copy
  std::vector<std::string> edits;
};

// Thirty-five bytes, the Trailer at 34. This must stand before kCases: both are built at run time
// in the order of their definitions, and a table placed first would copy a string not yet
// constructed.
const std::string kClean = join({kStart, kImage, "3B"});

// Take the raster cut inside a sub-block: the input has 32 bytes, the size byte at 30 promises
// two, and only 44 follows. So 02 becomes 01, and at 32, the input's end, 00 3B closes chain and
// file. In the chain that runs over, 40 at 21 counts 64 bytes, past the end of the input, while 61
// 62 63 and a 00 lead up to the image at 26, so the count becomes 03.
const Case kCases[] = {
    {"a whole file is copied as it is", kClean, kClean, {}},
    {"a missing Trailer is appended", join({kStart, kImage}), kClean, {"34 no-trailer [] [3B ]"}},
    {"bytes after the Trailer are cut",
     join({kClean, "00 3B 47"}),
     kClean,
     {"35 after-trailer [00 3B 47 ] []"}},
    {"a dangling introducer is cut back",
     join({kStart, kImage, "21"}),
     kClean,
     {"34 truncated [21 ] [3B ]"}},
    {"a graphic control block cut in its head is cut back",
     join({kStart, kImage, "21 F9 04 01 0A"}),
     kClean,
     {"34 truncated [21 F9 04 01 0A ] [3B ]"}},
    {"an Image Descriptor cut short is cut back",
     join({kStart, kImage, "2C 00 00"}),
     kClean,
     {"34 truncated [2C 00 00 ] [3B ]"}},
    {"an image without its code size is cut back",
     join({kStart, "2C 00 00 00 00 01 00 01 00 00"}),
     join({kStart, "3B"}),
     {"19 truncated [2C 00 00 00 00 01 00 01 00 00 ] [3B ]"}},
    {"a raster cut inside a sub-block keeps its bytes",
     join({kStart, "2C 00 00 00 00 01 00 01 00 00 02 02 44"}),
     join({kStart, "2C 00 00 00 00 01 00 01 00 00 02 01 44 00 3B"}),
     {"30 truncated [02 ] [01 ]", "32 truncated [] [00 3B ]"}},
    {"a raster cut after a size byte loses it",
     join({kStart, "2C 00 00 00 00 01 00 01 00 00 02 02 44 01 05"}),
     join({kStart, kImage, "3B"}),
     {"33 truncated [05 ] [00 3B ]"}},
    {"a raster cut where a size byte would be is closed",
     join({kStart, "2C 00 00 00 00 01 00 01 00 00 02 02 44 01"}),
     kClean,
     {"33 truncated [] [00 3B ]"}},
    {"a comment cut short is closed",
     join({kStart, kImage, "21 FE 03 61 62"}),
     join({kStart, kImage, "21 FE 02 61 62 00 3B"}),
     {"36 truncated [03 ] [02 ]", "39 truncated [] [00 3B ]"}},
    {"a chain that runs over the blocks after it ends where they begin",
     join({kStart, "21 FE 40 61 62 63 00", kImage, "3B"}),
     join({kStart, "21 FE 03 61 62 63 00", kImage, "3B"}),
     {"21 truncated [40 ] [03 ]"}},
    {"a raster whose size byte is too small, read on over the Trailer, gets it back",
     join({kStart, "2C 00 00 00 00 01 00 01 00 00 02 01 44 01 00 3B"}),
     kClean,
     {"30 truncated [01 ] [02 ]"}},
    {"a graphic control chain that runs over the blocks after it loses what stands before "
     "its terminator",
     join({kStart, "21 F9 04 04 0A 00 00 40 00", kImage, "3B"}),
     join({kStart, "21 F9 04 04 0A 00 00 00", kImage, "3B"}),
     {"26 truncated [40 ] []"}},
    {"a size byte set to 0 gets back the count that ends its chain where a block follows",
     join({kStart, "21 FE 00 61 62 63 00", kImage, "3B"}),
     join({kStart, "21 FE 03 61 62 63 00", kImage, "3B"}),
     {"21 unknown-block [00 ] [03 ]"}},
    {"bytes that begin no block are cut up to the next block",
     join({kStart, "00 FF 2C", kImage, "3B"}),
     kClean,
     {"19 unknown-block [00 FF 2C ] []"}},
    {"bytes that begin no block up to the end give way to a Trailer",
     join({kStart, kImage, "07 2C 21"}),
     kClean,
     {"34 unknown-block [07 2C 21 ] [3B ]"}},
    {"a graphic control Block Size that frames it wrongly is set",
     join({kStart, "21 F9 05 04 0A 00 00 00", kImage, "3B"}),
     join({kStart, "21 F9 04 04 0A 00 00 00", kImage, "3B"}),
     {"21 block-size [05 ] [04 ]"}},
    {"a Block Size that frames its bytes well stays",
     join({kStart, "21 F9 05 04 0A 00 00 00 00", kImage, "3B"}),
     join({kStart, "21 F9 05 04 0A 00 00 00 00", kImage, "3B"}),
     {}},
    {"a code size that one size decodes cleanly is set",
     join({kStart, "2C 00 00 00 00 01 00 01 00 00 00 02 44 01 00 3B"}),
     kClean,
     {"29 code-size [00 ] [02 ]"}},
    {"a code size that no size decodes cleanly stays",
     join({kStart, "2C 00 00 00 00 01 00 01 00 00 0C 02 FF FF 00 3B"}),
     join({kStart, "2C 00 00 00 00 01 00 01 00 00 0C 02 FF FF 00 3B"}),
     {}},
    {"a second loop extension is cut",
     join({kStart, kLoop, kImage, kLoop, "3B"}),
     join({kStart, kLoop, kImage, "3B"}),
     {"53 loop-twice [" + join({kLoop}) + " ] []"}},
    {"a Logical Screen Descriptor cut short is left as it is",
     "47 49 46 38 39 61 01 00",
     "47 49 46 38 39 61 01 00",
     {}},
    {"several classes in one file",
     join({kStart, "21 F9 03 04 0A 00 00 00", kImage, "3B 3B"}),
     join({kStart, "21 F9 04 04 0A 00 00 00", kImage, "3B"}),
     {"21 block-size [03 ] [04 ]", "43 after-trailer [3B ] []"}},
};

TEST(Repair, MendsEachClassWithTheFewestEditsAndUndoes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes input = from_hex(c.input);
    const Repaired r = repair(input);
    EXPECT_TRUE(r.tally.gif);
    EXPECT_EQ(c.want, r.hex);
    EXPECT_EQ(c.edits, r.edits);
    EXPECT_EQ(input.size(), r.tally.input_bytes);
    // Offsets count in the input: the bytes deleted are the input's there.
    for (const std::string& line : r.edits) {
      // For "35 after-trailer [00 3B 47 ] []" the first brackets hold nine characters, hence three
      // bytes, and stoull stops at the space after 35, so three bytes at 35 are compared. A
      // missing Trailer is inserted at 34 of 34 bytes, where an empty subspan is still allowed.
      const std::size_t open = line.find('[');
      const std::string deleted = line.substr(open + 1, line.find(']') - open - 1);
      const auto there = std::span(input).subspan(std::stoull(line), deleted.size() / 3);
      EXPECT_EQ(deleted, there.empty() ? "" : to_hex(there) + " ");
    }
    MemorySink back;
    const UndoResult u = undo(from_hex(c.want), r.patch, back);
    EXPECT_EQ(UndoOutcome::kDone, u.outcome) << u.why;
    EXPECT_EQ(input, back.bytes());
  }
}

TEST(Repair, LeavesWhatIsNoGif) {
  // Two inputs are too short for the six bytes of signature and version; the third is long enough
  // but does not begin with 47 49 46. None gets even a plain copy, unlike the cut Logical Screen
  // Descriptor above, which counts as a GIF.
  for (const char* hex : {"", "47 49 46", "50 4E 47 0D 0A 1A 0A 00"}) {
    SCOPED_TRACE(hex);
    const Repaired r = repair(from_hex(hex));
    EXPECT_FALSE(r.tally.gif);
    EXPECT_EQ("", r.hex);
    EXPECT_TRUE(r.edits.empty());
  }
}

TEST(Repair, ThePatchIsJsonLinesInTheDocumentedForm) {
  const Repaired r = repair(from_hex(join({kStart, kImage, "00"})));
  const std::string text(r.patch.begin(), r.patch.end());
  // The newline's index plus one is the length of the header line. This is an ASSERT because
  // substr below throws on a text shorter than kPatchHeaderSize; with no newline at all, npos + 1
  // is 0 and fails here too.
  ASSERT_EQ(kPatchHeaderSize, text.find('\n') + 1);
  EXPECT_EQ(
      "{\"offset\":34,\"check\":\"unknown-block\",\"delete\":\"00\",\"insert\":\"3B\",\"why\":"
      "\"byte 0x00 begins no block, nor does any byte after it: the 1 byte to the end are cut, "
      "and a Trailer ends the file\"}\n",
      text.substr(kPatchHeaderSize));
  EXPECT_TRUE(
      text.starts_with("{\"patch\":\"quessa repair 1\",\"input_size\":35,\"input_hash\":\""));
}

// An undo that does not fit is refused before the original is whole: the caller throws away
// what was written.
TEST(Undo, RefusesAPatchThatIsNotTheFiles) {
  // Thirty-two bytes that end inside a sub-block. The copy has 34, with 01 at 30 and 00 3B from 32
  // on, which gives the cases an edit that replaces a byte and one that only inserts.
  const Bytes input = from_hex(join({kStart, "2C 00 00 00 00 01 00 01 00 00 02 02 44"}));
  const Repaired r = repair(input);
  const Bytes repaired = from_hex(r.hex);
  ASSERT_EQ(2u, r.edits.size());
  const auto changed = [&](std::size_t at, std::uint8_t to) {
    Bytes b = repaired;
    b[at] = to;
    return b;
  };
  const auto patched = [&](std::string_view from, std::string_view to) {
    std::string text(r.patch.begin(), r.patch.end());
    const std::size_t at = text.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    // replace would throw on npos. EXPECT has already failed the test by then, and ASSERT cannot
    // be used in a lambda that returns a value.
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return Bytes(text.begin(), text.end());
  };
  Bytes longer = repaired;
  longer.push_back(0x3B);
  struct Refusal {
    const char* name;
    Bytes file, patch;
    bool size_known;
    UndoOutcome want;
  };
  // kMismatch is wanted where the file was altered, kMalformed where the patch was. Offset 29 lies
  // before the first edit's 30, which breaks the order. The altered counts keep one digit, so the
  // header line keeps its length and only the number disagrees with the two lines after it.
  const Refusal refusals[] = {
      {"another byte where the edit inserted one", changed(30, 0x02), r.patch, true,
       UndoOutcome::kMismatch},
      {"another byte elsewhere", changed(20, 0x01), r.patch, true, UndoOutcome::kMismatch},
      {"another size, known first", longer, r.patch, true, UndoOutcome::kMismatch},
      {"another size, found at the end", longer, r.patch, false, UndoOutcome::kMismatch},
      {"a file that ends before an edit", Bytes(repaired.begin(), repaired.begin() + 20), r.patch,
       false, UndoOutcome::kMismatch},
      {"edits out of order", repaired, patched("\"offset\":32", "\"offset\":29"), true,
       UndoOutcome::kMalformed},
      {"an unknown check", repaired, patched("\"check\":\"truncated\"", "\"check\":\"mended\""),
       true, UndoOutcome::kMalformed},
      {"a hex digit missing", repaired, patched("\"insert\":\"01\"", "\"insert\":\"0\""), true,
       UndoOutcome::kMalformed},
      {"fewer edits than counted", repaired, patched("\"edits\":2", "\"edits\":3"), true,
       UndoOutcome::kMalformed},
      {"more edits than counted", repaired, patched("\"edits\":2", "\"edits\":1"), true,
       UndoOutcome::kMalformed},
      {"no patch at all", repaired, Bytes{'{', '}'}, true, UndoOutcome::kMalformed},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.name);
    MemorySink out;
    const UndoResult u = undo(c.file, c.patch, out, c.size_known);
    EXPECT_EQ(c.want, u.outcome);
    EXPECT_FALSE(u.why.empty());
  }
}

TEST(Undo, StreamsLongDeletionsBack) {
  // 200 KB after the Trailer: more than a buffer of the patch's reader holds.
  Bytes input = from_hex(kClean);
  // As 7 is odd, i * 7 runs through all 256 byte values before it repeats, so the tail also holds
  // 2C, 21 and 3B, which must not be taken for blocks after the Trailer.
  for (std::size_t i = 0; i < 200000; ++i) input.push_back(static_cast<std::uint8_t>(i * 7));
  const Repaired r = repair(input);
  EXPECT_EQ(kClean, r.hex);
  EXPECT_EQ(200000u, r.tally.deleted());
  MemorySink back;
  EXPECT_EQ(UndoOutcome::kDone, undo(from_hex(kClean), r.patch, back).outcome);
  EXPECT_EQ(input, back.bytes());
}

}  // namespace
}  // namespace inspector
