// The inspector's walk over arbitrary bytes, in both listing forms, with and without strip
// flags and a copy, on memory streams.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "inspector/listing.h"
#include "inspector/walk.h"

namespace {

// Passes every call on, and notes where the walk ended.
class Probe final : public inspector::Listing {
 public:
  explicit Probe(inspector::Listing& inner) : in_(inner) {}
  bool ended_at_trailer = false;
  std::uint64_t end_offset = 0;

  void signature(std::span<const std::uint8_t, 6> h, std::string_view n) override {
    in_.signature(h, n);
  }
  void logical_screen(std::uint64_t o, std::span<const std::uint8_t, 7> d) override {
    in_.logical_screen(o, d);
  }
  void global_color_table(std::uint64_t o, std::span<const std::uint8_t> e) override {
    in_.global_color_table(o, e);
  }
  void image_start(std::uint64_t o) override { in_.image_start(o); }
  void image_descriptor(std::uint64_t o, std::span<const std::uint8_t, 10> d) override {
    in_.image_descriptor(o, d);
  }
  void local_color_table(std::uint64_t o, std::span<const std::uint8_t, 10> d,
                         std::span<const std::uint8_t> e) override {
    in_.local_color_table(o, d, e);
  }
  void lzw_code_size(std::uint64_t o, std::uint8_t c) override { in_.lzw_code_size(o, c); }
  void raster_sub_block(std::uint64_t o, std::span<const std::uint8_t> s) override {
    in_.raster_sub_block(o, s);
  }
  void raster_end(std::uint64_t o, bool t) override { in_.raster_end(o, t); }
  void graphic_control(std::uint64_t o, std::span<const std::uint8_t, 8> u) override {
    in_.graphic_control(o, u);
  }
  void comment_head(std::uint64_t o, std::span<const std::uint8_t, 2> h) override {
    in_.comment_head(o, h);
  }
  void plain_text_head(std::uint64_t o, std::span<const std::uint8_t, 15> h) override {
    in_.plain_text_head(o, h);
  }
  void text_sub_block(std::uint64_t o, std::span<const std::uint8_t> s) override {
    in_.text_sub_block(o, s);
  }
  void netscape_head(std::uint64_t o, std::span<const std::uint8_t, 14> h, bool l) override {
    in_.netscape_head(o, h, l);
  }
  void loop_sub_block(std::uint64_t o, std::span<const std::uint8_t, 4> b,
                      std::span<const std::uint8_t> s) override {
    in_.loop_sub_block(o, b, s);
  }
  void other_application_head(std::uint64_t o, std::span<const std::uint8_t, 14> h) override {
    in_.other_application_head(o, h);
  }
  void data_sub_block(std::uint64_t o, std::span<const std::uint8_t> s) override {
    in_.data_sub_block(o, s);
  }
  void extension_end(std::uint64_t o, bool t) override { in_.extension_end(o, t); }
  void unknown_block(std::uint64_t o, std::uint8_t i) override { in_.unknown_block(o, i); }
  void end_of_stream(std::uint64_t o, bool t) override {
    ended_at_trailer = t;
    end_offset = o;
    in_.end_of_stream(o, t);
  }

 private:
  inspector::Listing& in_;
};

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Byte 0: listing form and strip flags; byte 1: copy or not, and the read pattern.
  inspector::Options o;
  o.single_line = data[0] & 1;
  o.strip_comments = data[0] & 2;
  o.strip_unknown = data[0] & 4;
  o.strip_plain_text = data[0] & 8;
  o.strip_graphic_control = data[0] & 16;
  o.strip_netscape_loops = data[0] & 32;
  const bool with_copy = data[1] & 1;
  const std::vector<std::size_t> split = gifstream::split_pattern(data[1] >> 1);
  const std::span<const std::uint8_t> gif(data + 2, size - 2);

  gifstream::SplitSource source(gif, split);
  gifstream::MemorySink out, copy;
  inspector::Result r;
  bool at_trailer;
  std::uint64_t end;
  {
    inspector::TextOut text(out);
    inspector::NormalListing normal(text);
    inspector::SingleLineListing single(text);
    Probe probe(o.single_line ? static_cast<inspector::Listing&>(single) : normal);
    r = inspector::inspect(source, probe, with_copy ? &copy : nullptr, o, "in.gif");
    at_trailer = probe.ended_at_trailer;
    end = probe.end_offset;
  }
  if (!inspector::is_walk_result(r)) fail("a result the walk does not document");
  if (!split.empty() && gif.size() > split.front() && source.short_reads() == 0)
    fail("the split source handed out no short read");
  if (!with_copy && !copy.bytes().empty()) fail("a copy without an output");
  if (with_copy && copy.bytes().size() > gif.size() + 1) fail("the copy outgrew its input");
  if (with_copy && r == 0 && !o.strips_anything() && at_trailer) {
    const auto& c = copy.bytes();
    if (c.size() != end + 1 || !std::equal(c.begin(), c.end(), gif.begin()))
      fail("the plain copy is not the input up to its Trailer");
  }
  return 0;
}
