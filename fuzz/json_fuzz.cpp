// The JSON listing of arbitrary bytes, with or without the checker, on memory streams: every
// line one JSON object, the block objects tiling the input, the output well-formed UTF-8.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "inspector/checker.h"
#include "inspector/json_listing.h"
#include "inspector/tee_listing.h"
#include "inspector/walk.h"
#include "utf8_check.h"

namespace {

// The line is a view with no terminating NUL, so its length goes along as the precision. Like the
// checks that call it, number_after relies on this not returning.
void fail(const char* what, std::string_view line = {}) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(line.size()), line.data());
  std::abort();
}

// A JSON object of strings, numbers, booleans, nulls and objects of them (the summary's and an
// image's figures by profile, nested no deeper than kDepth) on one line; false when it is not.
class LineObject {
 public:
  // The line's own object is depth 1, so two further levels may be nested in it; a fourth opening
  // brace is refused.
  static constexpr int kDepth = 3;
  explicit LineObject(std::string_view s) : s_(s) {}
  // The end test refuses anything after the closing brace, a second object on the same line
  // included.
  bool valid() { return object(1) && at_end(); }

 private:
  // No white space is accepted between tokens. A trailing comma, as in {"a":1,}, fails because a
  // string must follow each comma.
  bool object(int depth) {
    if (depth > kDepth || !take('{')) return false;
    if (take('}')) return true;
    do {
      if (!string() || !take(':') || !value(depth)) return false;
    } while (take(','));
    return take('}');
  }
  bool at_end() const { return i_ == s_.size(); }
  bool take(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }
  // The first byte chooses the form. An array or a signed number matches none of them and falls
  // through to the digit scan, which finds no digit and returns false.
  bool value(int depth) {
    if (i_ >= s_.size()) return false;
    if (s_[i_] == '"') return string();
    if (s_[i_] == '{') return object(depth + 1);
    if (word("true") || word("false") || word("null")) return true;
    const std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    // No leading zeros, no sign: the listing's numbers are unsigned decimals.
    return i_ > start && (s_[start] != '0' || i_ == start + 1);
  }
  bool string() {
    if (!take('"')) return false;
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return true;
      if (c < 0x20 || c == 0x7F) return false;
      if (c != '\\') continue;
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      if (e == 'u') {
        for (int k = 0; k < 4; ++k, ++i_) {
          if (i_ >= s_.size() ||
              std::string_view("0123456789abcdef").find(s_[i_]) == std::string_view::npos)
            return false;
        }
      } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
        return false;
      }
    }
    return false;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// The number after `key` in `line`, found from the end: the last keys are the listing's own.
std::uint64_t number_after(std::string_view line, std::string_view key) {
  const std::size_t at = line.rfind(key);
  if (at == std::string_view::npos) fail("a key is missing", line);
  std::uint64_t v = 0;
  for (std::size_t i = at + key.size(); i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
    v = v * 10 + static_cast<std::uint64_t>(line[i] - '0');
  // No digit after the key leaves 0, which the caller's checks then judge: as a length it is
  // refused as a block of no bytes.
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // Byte 0: bit 0 checks as well; the rest picks the read pattern.
  const bool checking = data[0] & 1;
  // The low bit is shifted out, so a first byte of 5 turns checking on and picks pattern 2.
  const std::vector<std::size_t> split = gifstream::split_pattern(data[0] >> 1);
  const std::span<const std::uint8_t> gif(data + 1, size - 1);

  gifstream::SplitSource source(gif, split);
  gifstream::MemorySink out;
  {
    textout::TextOut text(out);
    inspector::JsonListing listing(text);
    listing.begin_file("in.gif", checking);
    inspector::Options options;
    // The blocks are later required to add up to the input's full size, so the walk has to go on
    // to its end.
    options.read_to_end = true;
    inspector::Result r;
    if (checking) {
      inspector::WalkChecker checker(listing);
      // One walk feeds both the listing and the checker, so the input is read once.
      inspector::TeeListing both(listing, checker.listing());
      inspector::WalkEnd end;
      r = inspector::inspect(source, both, nullptr, options, "in.gif", &end);
      // `end` is filled by the walk and handed to the checker afterwards. This comes before
      // end_file because no object may follow the summary.
      checker.finish(r, end);
    } else {
      r = inspector::inspect(source, listing, nullptr, options, "in.gif");
    }
    if (!inspector::is_walk_result(r)) fail("a result the walk does not document");
    listing.end_file(r);
  }

  const std::string_view all(reinterpret_cast<const char*>(out.bytes().data()), out.bytes().size());
  if (!well_formed_utf8(all)) fail("the listing is no UTF-8");
  // The loop below depends on this: every line it cuts has a line feed. Without one, find would
  // give npos, and npos + 1 is 0, which would start the loop again from the beginning.
  if (all.empty() || all.back() != '\n') fail("the listing does not end with a line");
  constexpr std::string_view kBlock = R"({"file":"in.gif","offset":)";
  std::uint64_t tiled = 0;
  bool summary = false;
  for (std::size_t begin = 0; begin < all.size();) {
    const std::size_t lf = all.find('\n', begin);
    const std::string_view line = all.substr(begin, lf - begin);
    begin = lf + 1;
    if (summary) fail("an object after the summary", line);
    if (!LineObject(line).valid()) fail("a line is no one-line JSON object", line);
    if (line.find(R"(,"summary":true,)") != std::string_view::npos) {
      // The key was matched with bare quotes. Inside a JSON string they would be written \", so
      // text taken from the input cannot pass for the summary.
      summary = true;
      if (number_after(line, R"("size":)") != gif.size()) fail("the size is not the input's", line);
    } else if (line.starts_with(kBlock) && line.substr(kBlock.size()).find(R"(,"block":")") < 21) {
      // A line counts as a block when the "block" key follows the offset directly; 20 digits hold
      // the largest 64-bit offset, hence the bound of 21. The line is cut to the same width here,
      // so the search from the end finds the opening key.
      if (number_after(line.substr(0, kBlock.size() + 20), kBlock) != tiled)
        fail("a block does not begin where the one before it ended", line);
      const std::uint64_t length = number_after(line, R"(,"length":)");
      if (length == 0) fail("a block of no bytes", line);
      // Blocks of 13 and 7 bytes must begin at 0 and 13 and bring this to 20, the size the input
      // must then have.
      tiled += length;
    }
  }
  if (!summary) fail("no summary");
  if (tiled != gif.size()) fail("the blocks do not tile the input");
  // An input longer than the first piece must have been handed out short at least once; otherwise
  // the run did not exercise split reading.
  if (!split.empty() && gif.size() > split.front() && source.short_reads() == 0)
    fail("the split source handed out no short read");
  return 0;
}
