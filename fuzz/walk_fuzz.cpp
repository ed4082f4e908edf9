// The inspector's walk over arbitrary bytes, in both listing forms, with and without strip
// flags and a copy, on memory streams.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/frame_list.h"
#include "inspector/listing.h"
#include "inspector/walk.h"

namespace {

// A listing form that also notes where the walk ended.
template <class Form>
class Probe final : public Form {
 public:
  using Form::Form;
  bool ended_at_trailer = false;
  std::uint64_t end_offset = 0;

  void end_of_stream(std::uint64_t offset, bool trailer) override {
    ended_at_trailer = trailer;
    end_offset = offset;
    Form::end_of_stream(offset, trailer);
  }
};

template <class Form>
inspector::Result walk(gifstream::ByteSource& source, gifstream::ByteSink& out,
                       gifstream::ByteSink* copy, const inspector::Options& o, bool& at_trailer,
                       std::uint64_t& end) {
  textout::TextOut text(out);
  Probe<Form> probe(text);
  const inspector::Result r = inspector::inspect(source, probe, copy, o, "in.gif");
  at_trailer = probe.ended_at_trailer;
  end = probe.end_offset;
  return r;
}

// Checks that the rest of the input comes in chunks that follow each other.
class RestCount final : public inspector::DiscardedListing {
 public:
  std::uint64_t next = 0;  // just past the last chunk
  void rest_of_input(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    if (next != 0 && offset != next) std::abort();
    next = offset + bytes.size();
  }
};

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Byte 0: listing form, strip flags and edits; byte 1: copy or not, and the read pattern.
  inspector::Options o;
  o.single_line = data[0] & 1;
  o.strip_comments = data[0] & 2;
  o.strip_unknown = data[0] & 4;
  o.strip_plain_text = data[0] & 8;
  o.strip_graphic_control = data[0] & 16;
  o.strip_netscape_loops = data[0] & 32;
  const bool edited = data[0] & 64;
  if (edited) {
    std::string problem;
    o.edits.delays.push_back({*cli::FrameList::parse("2-", problem), "2-", 0x1234});
    o.edits.loop = (data[0] & 128) ? inspector::LoopEdit::kSet : inspector::LoopEdit::kRemove;
    o.edits.loop_count = 7;
    o.edits.add_loop = data[0] & 128;
    o.edits.comments.emplace_back(300, 'c');
    o.edits.stripped_apps.emplace_back("XMP Data");
  }
  const bool with_copy = data[1] & 1;
  const std::vector<std::size_t> split = gifstream::split_pattern(data[1] >> 1);
  const std::span<const std::uint8_t> gif(data + 2, size - 2);

  gifstream::SplitSource source(gif, split);
  gifstream::MemorySink out, copy;
  gifstream::ByteSink* copy_sink = with_copy ? &copy : nullptr;
  bool at_trailer = false;
  std::uint64_t end = 0;
  const inspector::Result r =
      o.single_line ? walk<inspector::SingleLineListing>(source, out, copy_sink, o, at_trailer, end)
                    : walk<inspector::NormalListing>(source, out, copy_sink, o, at_trailer, end);
  if (!inspector::is_walk_result(r)) fail("a result the walk does not document");
  if (!split.empty() && gif.size() > split.front() && source.short_reads() == 0)
    fail("the split source handed out no short read");
  if (!with_copy && !copy.bytes().empty()) fail("a copy without an output");
  // At most a Block Terminator closing a chain cut where a size byte would be, and the Trailer.
  // Edits add at most a block of 8 bytes for each image of at least 11, a loop sub-block made
  // whole for each looping extension of at least 14, a loop extension and the comment.
  const std::size_t added = edited ? gif.size() + 19 + 306 : 0;
  if (with_copy && copy.bytes().size() > gif.size() + 2 + added) fail("the copy outgrew its input");
  if (with_copy && r == 0 && !o.strips_anything() && !edited && at_trailer) {
    const auto& c = copy.bytes();
    if (c.size() != end + 1 || !std::equal(c.begin(), c.end(), gif.begin()))
      fail("the plain copy is not the input up to its Trailer");
  }

  // Read to its end, a walk accounts for every byte of a GIF, wherever it stops.
  gifstream::MemorySource whole(gif);
  inspector::Options to_end;
  to_end.read_to_end = true;
  RestCount rest;
  const inspector::Result e = inspector::inspect(whole, rest, nullptr, to_end, "in.gif");
  if (e != inspector::kNotGif && e != inspector::kUnknownVersion && rest.offset() != gif.size())
    fail("a walk to the end stopped short of it");
  if (rest.next != 0 && rest.next != gif.size()) fail("the rest of the input is not all there");
  return 0;
}
