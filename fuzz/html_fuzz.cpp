// The HTML page of arbitrary bytes, written from a file in memory: the page is whole and
// well-formed UTF-8; its markup is the writer's own tags alone, nothing of the file opening one
// or ending an attribute; its data block holds no '<'; the map's bars tile the file, and the
// data of the hex view are the file's bytes at each bar, their fields covering them in order.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "gifstream/compositor.h"
#include "gifstream/streams.h"
#include "inspector/frame_listing.h"
#include "inspector/html_page.h"
#include "inspector/html_run.h"
#include "utf8_check.h"

namespace {

// `near` is a view with no terminating NUL, so it is printed with an explicit length, cut at 200
// bytes to keep the report short. The function ends in abort, and callers count on that: they go
// on to use positions that would be npos had the check before them returned.
void fail(const char* what, std::string_view near = {}) {
  std::fprintf(stderr, "%s: %.*s\n", what,
               static_cast<int>(std::min<std::size_t>(near.size(), 200)), near.data());
  std::abort();
}

// Small files, small canvases and few pixels in all: a fast fuzzer. The page's own limits are
// far above these; an input past them is skipped.
constexpr std::uint64_t kMaxPixels = 1 << 18;
// 1 << 22 is 4194304 pixels, the same as sixteen frames on a canvas of the largest size let
// through, 1 << 18.
constexpr std::uint64_t kMaxAllPixels = 1 << 22;

// Stops once the frames shown hold more than kMaxAllPixels pixels together.
class Budget final : public gifstream::FrameSink {
 public:
  bool frame(const gifstream::Frame& f) override {
    // The width is widened before the multiplication, so the product is formed in 64 bits. The
    // frame that crosses the limit is counted too, then refused.
    pixels += std::uint64_t{f.width} * f.height;
    return pixels <= kMaxAllPixels;
  }
  std::uint64_t pixels = 0;
};

// Composes the input once under each profile, each time with a new source, budget and compositor,
// so the pixel total starts from zero for every profile. One profile that goes past a limit is
// enough to skip the input.
bool small_enough(std::span<const std::uint8_t> gif) {
  for (const gifstream::CompositorProfile* p : gifstream::kCompositorProfiles) {
    gifstream::MemorySource source(gif);
    Budget budget;
    gifstream::Compositor c(*p, budget, kMaxPixels);
    std::vector<gifstream::Compositor*> one{&c};
    inspector::FrameListing listing(one);
    (void)inspector::compose(source, listing, one);
    // The result of compose is dropped on purpose: the verdict is the compositor's state after the
    // run, and anything but kRunning rejects the input.
    if (c.state() != gifstream::CompositorState::kRunning) return false;
  }
  return true;
}

// Plain ASCII ranges, so the answer does not depend on the locale and bytes of 0x80 or more are
// neither letter nor digit.
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a whole view as an unsigned decimal and fails on anything else, the empty view included.
// Nineteen digits are at most 9999999999999999999, below the 64-bit limit of 18446744073709551615,
// so the sum cannot overflow.
std::uint64_t number(std::string_view s) {
  if (s.empty() || s.size() > 19 || !std::all_of(s.begin(), s.end(), is_digit))
    fail("no number", s);
  std::uint64_t v = 0;
  for (const char c : s) v = v * 10 + static_cast<std::uint64_t>(c - '0');
  return v;
}

// The value of attribute `name` in the tag `tag`, which must have it.
std::string_view attribute(std::string_view tag, std::string_view name) {
  // The leading space and the trailing =" make the match cover a whole attribute name: asking for
  // "index" looks for ` index="` and does not stop at ` data-index="`.
  std::string key(1, ' ');
  key.append(name).append("=\"");
  const std::size_t at = tag.find(key);
  if (at == std::string_view::npos) fail("a tag without its attribute", tag);
  const std::size_t from = at + key.size();
  // The result is a view into the tag, still in its escaped form. tags_of has already seen a
  // closing quote for each value.
  return tag.substr(from, tag.find('"', from) - from);
}

// One tag of the markup, from its '<' to its '>'.
struct Tag {
  // Both are views into the page, so the page's bytes must outlive the tags. `text` runs from the
  // '<' to the '>', both included, which lets callers test a tag by its opening characters.
  std::string_view name, text;
  bool closing = false;
};

// The markup of the page up to its data block: tags of the writer's vocabulary with quoted
// attributes, text with no '>' and no control byte but tab and line feed; the style sheet's
// text skipped.
std::vector<Tag> tags_of(std::string_view markup) {
  // "script" is not among the names: the caller cuts the markup before the data block, so a script
  // tag met here is an error.
  static constexpr std::string_view kNames[] = {
      "html", "head",    "meta", "title",  "style",      "body", "header", "h1",     "h2",
      "main", "section", "dl",   "dt",     "dd",         "span", "p",      "button", "div",
      "img",  "ol",      "li",   "figure", "figcaption", "a",    "code",   "ul"};
  std::vector<Tag> tags;
  std::size_t i = 0;
  // Checks the bytes from `i` up to `end` and leaves `i` there. The unsigned cast lets bytes of
  // 0x80 and above through; the caller has checked the UTF-8 beforehand.
  const auto text_until = [&](std::size_t end) {
    for (; i < end; ++i) {
      const auto c = static_cast<unsigned char>(markup[i]);
      if (c == '>' || (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F)
        fail("a raw byte in the text", markup.substr(i > 40 ? i - 40 : 0, 80));
    }
  };
  constexpr std::string_view kDoctype = "<!DOCTYPE html>\n";
  if (!markup.starts_with(kDoctype)) fail("no doctype", markup);
  i = kDoctype.size();
  while (i < markup.size()) {
    // When no '<' is left, find gives npos and min turns it into the end of the markup, so the
    // text after the last tag is still checked before the loop stops.
    const std::size_t lt = std::min(markup.find('<', i), markup.size());
    text_until(lt);
    if (lt == markup.size()) break;
    Tag t;
    std::size_t at = lt + 1;
    t.closing = at < markup.size() && markup[at] == '/';
    if (t.closing) ++at;
    // Digits are accepted for names such as h1. An empty name, as after a stray '<' followed by a
    // space, is not in the list and fails there.
    const std::size_t name_from = at;
    while (at < markup.size() && (is_lower(markup[at]) || is_digit(markup[at]))) ++at;
    t.name = markup.substr(name_from, at - name_from);
    if (std::find(std::begin(kNames), std::end(kNames), t.name) == std::end(kNames))
      fail("a tag the writer does not write", markup.substr(lt, 80));
    // Attributes: name, or name="value" with no '<' or '>' in the value.
    while (at < markup.size() && markup[at] == ' ') {
      ++at;
      const std::size_t from = at;
      while (at < markup.size() && (is_lower(markup[at]) || markup[at] == '-')) ++at;
      if (at == from) fail("an attribute with no name", markup.substr(lt, 80));
      // With no '=' the attribute stands alone without a value, and the loop goes on to the next
      // space or to the tag's end.
      if (at < markup.size() && markup[at] == '=') {
        if (++at >= markup.size() || markup[at] != '"')
          fail("an unquoted value", markup.substr(lt, 80));
        // The value ends at the first quote. A raw quote from the file name, as in `"a&b`, would
        // end it early and leave the 'a' where a space or '>' must stand, which fails below.
        const std::size_t end = markup.find('"', at + 1);
        if (end == std::string_view::npos) fail("a value never ends", markup.substr(lt, 80));
        const std::string_view value = markup.substr(at + 1, end - at - 1);
        if (value.find_first_of("<>") != std::string_view::npos)
          fail("markup in an attribute value", value);
        at = end + 1;
      }
    }
    if (at >= markup.size() || markup[at] != '>') fail("a tag does not end", markup.substr(lt, 80));
    t.text = markup.substr(lt, at + 1 - lt);
    tags.push_back(t);
    i = at + 1;
    // The style sheet's text may hold characters refused in ordinary text, such as '>'. The
    // position moves to "</style>" itself, so the closing tag is then read like the others.
    if (t.name == "style" && !t.closing) {
      i = markup.find("</style>", i);
      if (i == std::string_view::npos) fail("the style sheet never ends");
    }
  }
  return tags;
}

// A reader of the data block's entries, each of one known shape:
// {"k":s,"i":n,"g":n,"o":n,"n":n,"c":b,"a":s,"h":"HEX","f":[[n,n,s,s],...]}
class Data {
 public:
  // Keeps a view and a cursor, i_. Each reading method starts at the cursor and leaves it just
  // after what it read; there is no going back.
  explicit Data(std::string_view s) : s_(s) {}

  struct Field {
    std::uint64_t start, length;
  };
  // The strings and the cut flag of an entry are checked for their form and then dropped; what is
  // kept is what the caller compares with the map and the file.
  struct Entry {
    std::uint64_t first, blocks, offset, length;
    std::vector<std::uint8_t> bytes;
    std::vector<Field> fields;
  };

  // Reads the array as `[`, then entries each on a new line with commas between them, then a
  // newline and `]`. The end is tried first because an entry begins with a newline as well; a
  // failed take leaves the cursor where it was.
  std::vector<Entry> entries() {
    std::vector<Entry> out;
    expect("[");
    if (!take("\n]")) {
      do {
        expect("\n");
        out.push_back(entry());
      } while (take(","));
      expect("\n]");
    }
    if (i_ != s_.size()) fail("the data go on past their array", s_.substr(i_));
    return out;
  }

 private:
  // The keys are matched as fixed text, so their order and the absence of spaces are part of what
  // is checked.
  Entry entry() {
    Entry e;
    expect("{\"k\":");
    string();
    expect(",\"i\":");
    e.first = num();
    expect(",\"g\":");
    e.blocks = num();
    expect(",\"o\":");
    e.offset = num();
    expect(",\"n\":");
    e.length = num();
    if (!take(",\"c\":true") && !take(",\"c\":false")) fail("no cut flag", s_.substr(i_));
    expect(",\"a\":");
    string();
    expect(",\"h\":\"");
    const std::size_t end = s_.find('"', i_);
    // Without a closing quote, `end` is npos and substr merely stops at the end of the data; the
    // test that follows fails before the view is converted.
    const std::string_view hex = s_.substr(i_, end - i_);
    if (end == std::string_view::npos || hex.size() % 2 != 0 ||
        hex.find_first_not_of("0123456789ABCDEF") != std::string_view::npos)
      fail("the bytes are no hex", hex);
    // Two digits make one byte, so "0A3B" gives the bytes 0x0A and 0x3B. The length and the digits
    // have been checked at this point.
    e.bytes = gifstream::from_hex(hex);
    i_ = end + 1;
    expect(",\"f\":[");
    if (!take("]")) {
      do {
        expect("[");
        Field f;
        f.start = num();
        expect(",");
        f.length = num();
        expect(",");
        string();
        expect(",");
        string();
        expect("]");
        e.fields.push_back(f);
      } while (take(","));
      expect("]");
    }
    expect("}");
    return e;
  }
  // Moves the cursor only on a match. At the end of the data substr gives an empty view, so the
  // comparison fails without reading beyond it.
  bool take(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }
  void expect(std::string_view w) {
    if (!take(w)) fail("the data are not as written", s_.substr(i_, 80));
  }
  std::uint64_t num() {
    // A run of no digits gives an empty view, which number() refuses.
    const std::size_t from = i_;
    while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
    return number(s_.substr(from, i_ - from));
  }
  // A JSON string with only the writer's escapes.
  void string() {
    // The cursor passes each byte before the byte is judged, hence the i_ - 1 in the message. An
    // escaped quote or backslash is taken as a pair, so \" does not end the string.
    expect("\"");
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return;
      if (c < 0x20 || c == 0x7F) fail("a raw control byte in a string", s_.substr(i_ - 1, 40));
      if (c != '\\') continue;
      if (take("\"") || take("\\")) continue;
      if (!take("u")) fail("an escape the writer does not write", s_.substr(i_, 40));
      const std::string_view h = s_.substr(i_, 4);
      if (h.size() != 4 || h.find_first_not_of("0123456789ABCDEF") != std::string_view::npos)
        fail("a bad \\u escape", h);
      i_ += 4;
    }
    fail("a string never ends");
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// The file the page reads, in memory: one for every run, emptied and written again.
int memory_file() {
  // The descriptor is created on the first call and stays open for the life of the process; each
  // later run gets the same one.
  static const int fd = ::memfd_create("html_fuzz", 0);
  if (fd < 0) fail("no memory file");
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // Byte 0: bit 0 names the file with text that must stay text.
  const std::string name = data[0] & 1 ? "<b>\"a&b'\x01.gif" : "in.gif";
  const std::span<const std::uint8_t> gif(data + 1, size - 1);
  if (!small_enough(gif)) return 0;

  const int fd = memory_file();
  // The truncation comes first: without it, a shorter input would keep the tail of a longer one
  // before it. A partial write counts as a failure too, since the page would then describe another
  // file.
  if (::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, gif.data(), gif.size(), 0) != static_cast<ssize_t>(gif.size()))
    fail("the memory file cannot be written");
  gifstream::MemorySink out;
  std::string problem;
  if (inspector::write_page(fd, name, out, problem) != inspector::kOk || !problem.empty())
    fail("no page of a file in memory", problem);

  const std::string_view page(reinterpret_cast<const char*>(out.bytes().data()),
                              out.bytes().size());
  if (!well_formed_utf8(page)) fail("the page is no UTF-8");
  constexpr std::string_view kDataBegin = "<script type=\"application/json\" id=\"blocks-data\">";
  const std::size_t data_at = page.find(kDataBegin);
  if (data_at == std::string_view::npos) fail("no data block");
  // The first "</script>" after the opening ends the block, as it would for a browser, so file
  // text holding that tag would cut the data short here.
  const std::size_t data_end = page.find("</script>", data_at);
  if (data_end == std::string_view::npos) fail("the data block never ends");
  const std::string_view data_text =
      page.substr(data_at + kDataBegin.size(), data_end - data_at - kDataBegin.size());
  if (data_text.find('<') != std::string_view::npos) fail("a '<' in the data block", data_text);
  if (!page.substr(data_end).starts_with("</script>\n<script>") ||
      !page.ends_with("</script>\n</body>\n</html>\n"))
    fail("the page does not end with its script", page.substr(data_end, 80));

  // The markup is cut just before the data block, which has a reader of its own.
  const std::vector<Tag> tags = tags_of(page.substr(0, data_at));

  // The bars of the map, in order, tiling the file.
  struct Bar {
    std::uint64_t blocks, offset, length;
  };
  std::vector<Bar> bars;
  std::vector<std::uint64_t> links;
  std::uint64_t frames = 0, listed = 0, said_frames = 0;
  for (const Tag& t : tags) {
    if (t.closing) continue;
    if (t.name == "a" && t.text.starts_with("<a class=\"block ")) {
      // Indexes count from 0, so the bar about to be added must carry the number of bars gathered
      // so far.
      if (number(attribute(t.text, "data-index")) != bars.size())
        fail("a bar out of order", t.text);
      bars.push_back({number(attribute(t.text, "data-blocks")),
                      number(attribute(t.text, "data-offset")),
                      number(attribute(t.text, "data-length"))});
    } else if (t.name == "a" && attribute(t.text, "href").starts_with("#block-")) {
      // "#block-" is seven characters long, so "#block-12" gives 12.
      links.push_back(number(attribute(t.text, "href").substr(7)));
    } else if (t.text.starts_with("<li class=\"frame\"")) {
      ++frames;
      // Frames are numbered from 1, as the count is raised before the comparison. The first six
      // characters of the id stand before its number.
      if (number(attribute(t.text, "id").substr(6)) != frames) fail("a frame out of order", t.text);
    } else if (t.text.starts_with("<li class=\"finding ")) {
      ++listed;
    } else if (t.text.starts_with("<ol class=\"frames\"")) {
      said_frames = number(attribute(t.text, "data-frames"));
    }
  }
  // `at` is the end of the bars seen so far. In a file of 20 bytes, bars of 13 and 7 bytes must
  // begin at 0 and 13, and `at` ends at 20; a gap or an overlap shows at the next bar's offset or
  // in the final total.
  std::uint64_t at = 0, blocks = 0;
  for (const Bar& b : bars) {
    if (b.offset != at) fail("a bar does not begin where the one before it ended");
    if (b.blocks == 0) fail("a bar of no blocks");
    at += b.length;
    blocks += b.blocks;
  }
  if (at != gif.size()) fail("the bars do not tile the file");
  if (bars.size() > inspector::kMaxMapBars) fail("more bars than the map holds");
  // The noun and verb agree with the count: "1 block tiles", but "2 blocks tile". The count is of
  // blocks, not bars, since one bar may stand for several.
  const std::string said = std::to_string(blocks) + (blocks == 1 ? " block tiles" : " blocks tile");
  if (page.find("<p>" + said + " the file's " + std::to_string(gif.size()) + " bytes") ==
      std::string_view::npos)
    fail("the map's sentence does not count its blocks");
  // The links are tested after the whole markup is read, so one that stands before the bars is
  // held to the full count.
  for (const std::uint64_t l : links) {
    if (l >= bars.size()) fail("a link to no bar");
  }
  if (listed > inspector::kMaxListedFindings) fail("more findings listed than the page lists");
  if (frames != said_frames) fail("the frames listed are not as many as the page says");

  // The data of the hex view: one entry a bar, the file's own bytes, fields covering them.
  const std::vector<Data::Entry> entries = Data(data_text).entries();
  if (entries.size() != bars.size()) fail("not one data entry a bar");
  std::uint64_t first = 0, hex_bytes = 0;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const Data::Entry& e = entries[k];
    // `first` is the number of blocks in the bars before this one: bars of 1, 3 and 1 blocks have
    // first blocks 0, 1 and 4.
    if (e.first != first || e.blocks != bars[k].blocks || e.offset != bars[k].offset ||
        e.length != bars[k].length)
      fail("a data entry is not its bar's");
    first += e.blocks;
    // A bar of several blocks shows the bytes of its first.
    if (e.bytes.size() > std::min<std::uint64_t>(e.length, inspector::kMaxHexBytes))
      fail("more bytes than the block has or the view shows");
    // The bounds are tested first, so the comparison does not read beyond the input when an entry
    // claims too much.
    if (e.offset + e.bytes.size() > gif.size() ||
        !std::equal(e.bytes.begin(), e.bytes.end(), gif.begin() + static_cast<long>(e.offset)))
      fail("the hex view shows bytes that are not the file's");
    // A single block may show less than its share only when the page's total for hex bytes is used
    // up. While room is left under that total, a short entry is an error.
    if (e.blocks == 1 &&
        e.bytes.size() < std::min<std::uint64_t>(e.length, inspector::kMaxHexBytes) &&
        hex_bytes + e.bytes.size() < inspector::kMaxPageHexBytes)
      fail("fewer bytes than the view shows of a block");
    hex_bytes += e.bytes.size();
    std::uint64_t covered = 0;
    // Field positions count from the start of the entry's bytes, not of the file. For 10 bytes,
    // fields (0,3) and (3,7) pass; (0,3) and (4,6) fail at the second.
    for (const Data::Field& f : e.fields) {
      if (f.start != covered || f.length == 0) fail("the fields do not cover the bytes in order");
      covered += f.length;
    }
    if (covered != e.bytes.size()) fail("the fields do not cover the bytes");
  }
  if (hex_bytes > inspector::kMaxPageHexBytes) fail("more hex bytes than the page holds");
  return 0;
}
