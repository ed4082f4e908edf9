/*
 * Turns the command line's edit words into an Edits value, answers questions about it while a copy
 * is made, and encodes the blocks that edits add. take_edit_word consumes a word and its value and
 * hands them to read_edit_value, which either records the edit or returns the message to show. The
 * Edits queries then work on what was recorded: which delay a frame gets, which frames the lists
 * need, and which application extensions go. The order of the words matters for delays, since a
 * later one overrides an earlier one.
 */
#include "inspector/edits.h"

#include <algorithm>
#include <optional>

namespace inspector {
namespace {

// A decimal from 0 to 65535, all digits.
std::optional<std::uint16_t> u16_value(std::string_view text) {
  // Five digits are enough for 65535 and keep `n` at 99999 or less, so the sum cannot overflow
  // before the range check. It also refuses longer forms with leading zeros, such as 000005.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(n);
}

// Both ends are given, so lengths must match too. The cast matters for bytes from 0x80 up, which a
// signed char would hold as negative numbers.
bool equals_bytes(std::span<const std::uint8_t> bytes, std::string_view text) {
  return std::equal(bytes.begin(), bytes.end(), text.begin(), text.end(),
                    [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); });
}

// The problem of an edit's value, or empty when it reads.
std::string read_edit_value(std::string_view word, std::string_view value, Edits& edits) {
  const std::string start = "quessa: " + std::string(word) + " ";
  if (word == "--delay") {
    DelayEdit edit;
    std::string_view cs = value;
    // Without a `=`, the whole value is the delay and `edit.frames` keeps its default, which
    // stands for every frame. With one, `2-3=70` splits into the list `2-3` and the delay `70`.
    if (const std::size_t eq = value.find('='); eq != std::string_view::npos) {
      std::string problem;
      auto frames = cli::FrameList::parse(value.substr(0, eq), problem);
      if (!frames) return start + problem + "\n";
      edit.frames = std::move(*frames);
      edit.frames_text = value.substr(0, eq);
      cs = value.substr(eq + 1);
    }
    const auto delay = u16_value(cs);
    if (!delay)
      return start + "needs [FRAMES=]CS: a delay in hundredths of a second from 0 to 65535\n";
    edit.delay = *delay;
    // Appended only once both parts have read, so a refused value leaves no half-filled edit
    // behind.
    edits.delays.push_back(std::move(edit));
    return {};
  }
  if (word == "--loop") {
    if (value == "none") {
      edits.loop = LoopEdit::kRemove;
      return {};
    }
    // Forever is count 0 in the loop extension, so `forever` and `0` record the same edit. A later
    // `--loop` replaces an earlier one.
    const auto count = value == "forever" ? std::optional<std::uint16_t>(0) : u16_value(value);
    if (!count) return start + "needs a count from 0 to 65535, forever (0) or none\n";
    edits.loop = LoopEdit::kSet;
    edits.loop_count = *count;
    return {};
  }
  if (word == "--comment") {
    if (value.empty()) return start + "needs a text; option letter C strips comments\n";
    edits.comments.emplace_back(value);
    return {};
  }
  if (word == "--drop-frames" || word == "--keep-frames") {
    std::string problem;
    auto frames = cli::FrameList::parse(value, problem);
    if (!frames) return start + problem + "\n";
    // Must be worked out before `cut` is overwritten below: it records that an earlier cut was
    // already read, whichever of the two words gave it. The new list replaces the old one.
    edits.cut_twice = edits.cut != FrameCut::kNone;
    edits.cut = word == "--drop-frames" ? FrameCut::kDrop : FrameCut::kKeep;
    edits.cut_frames = std::move(*frames);
    edits.cut_text = value;
    return {};
  }
  // --strip-app
  if (value.size() != 8 && value.size() != 11)
    return start + "needs an identifier of 8 bytes, or of 11 with its authentication code\n";
  // Refuses the identifier alone and with its loop code, but lets NETSCAPE1.0 through, as that is
  // a different extension.
  if (value.substr(0, 8) == gifstream::kNetscapeIdentifier &&
      (value.size() == 8 || value.substr(8) == gifstream::kNetscapeAuthenticationCode))
    return start + "does not remove the loop extension: --loop none does\n";
  edits.stripped_apps.emplace_back(value);
  return {};
}

}  // namespace

// Searches from the last edit back, so the latest list that holds the frame wins. Null means the
// frame keeps its delay. The pointer leads into `delays` and is good only while that vector is
// unchanged.
const DelayEdit* Edits::delay_of(std::uint64_t frame) const {
  for (auto it = delays.rbegin(); it != delays.rend(); ++it) {
    if (it->frames.contains(frame)) return &*it;
  }
  return nullptr;
}

// The highest frame number that the delay lists and the cut list need the input to have; 0 when
// there are no lists.
std::uint64_t Edits::frames_needed() const {
  std::uint64_t needed = 0;
  for (const DelayEdit& d : delays) needed = std::max(needed, d.frames.highest_needed());
  if (cut != FrameCut::kNone) needed = std::max(needed, cut_frames.highest_needed());
  return needed;
}

// 0 means that no frame is missing, so it must be kept out of the minimum: answers of 0, 7 and 4
// from three lists give 4.
std::uint64_t Edits::first_missing(std::uint64_t frames) const {
  std::uint64_t missing = 0;
  for (const DelayEdit& d : delays) {
    const std::uint64_t m = d.frames.first_missing(frames);
    if (m != 0 && (missing == 0 || m < missing)) missing = m;
  }
  if (cut != FrameCut::kNone) {
    const std::uint64_t m = cut_frames.first_missing(frames);
    if (m != 0 && (missing == 0 || m < missing)) missing = m;
  }
  return missing;
}

// An id of 8 bytes matches whatever the code; one of 11 must match the code too. read_edit_value
// lets in no other length, so `substr` stays within the text.
bool Edits::strips(const gifstream::ApplicationExtensionHead& head) const {
  if (head.label != gifstream::kApplicationExtensionLabel) return false;
  return std::any_of(stripped_apps.begin(), stripped_apps.end(), [&](const std::string& id) {
    const std::string_view v = id;
    return equals_bytes(head.identifier, v.substr(0, 8)) &&
           (v.size() == 8 || equals_bytes(head.authentication_code, v.substr(8)));
  });
}

bool is_icc_profile(const gifstream::ApplicationExtensionHead& head) {
  const auto icc = gifstream::ApplicationExtensionHead::from_text("ICCRGBG1", "012");
  return head.label == icc.label && head.identifier == icc.identifier &&
         head.authentication_code == icc.authentication_code;
}

// Returns false with `i` unmoved when the word is not an edit. Otherwise it returns true, even for
// a bad value, and leaves `i` on the last word used, so the caller steps on from there.
bool take_edit_word(std::span<const std::string_view> words, std::size_t& i, Edits& edits,
                    std::string& problem) {
  const std::string_view w = words[i];
  if (w != "--delay" && w != "--loop" && w != "--comment" && w != "--strip-app" &&
      w != "--drop-frames" && w != "--keep-frames")
    return false;
  std::string found;
  if (i + 1 < words.size()) {
    // The next word is taken as the value whatever it looks like: `--comment --loop` adds a
    // comment that reads "--loop".
    found = read_edit_value(w, words[++i], edits);
  } else {
    found = "quessa: " + std::string(w) + " needs a value\n";
  }
  // Keeps the first problem when several words are wrong; later words are still read.
  if (problem.empty()) problem = std::move(found);
  return true;
}

std::array<std::uint8_t, gifstream::GraphicControlExtension::kSize> delay_only_control(
    std::uint16_t delay) {
  gifstream::GraphicControlExtension unit;
  unit.delay_time = delay;
  return unit.encode();
}

std::array<std::uint8_t,
           gifstream::ApplicationExtensionHead::kSize + gifstream::LoopSubBlock::kSize + 1>
loop_extension(std::uint16_t count) {
  // The layout is the head, the loop sub-block, then one byte for the terminator, which neither
  // encoded part includes.
  std::array<std::uint8_t,
             gifstream::ApplicationExtensionHead::kSize + gifstream::LoopSubBlock::kSize + 1>
      b{};
  const auto head = gifstream::ApplicationExtensionHead::from_text(
                        gifstream::kNetscapeIdentifier, gifstream::kNetscapeAuthenticationCode)
                        .encode();
  const auto loop = gifstream::LoopSubBlock{.loop_count = count}.encode();
  std::copy(head.begin(), head.end(), b.begin());
  std::copy(loop.begin(), loop.end(), b.begin() + head.size());
  b.back() = gifstream::kBlockTerminator;
  return b;
}

}  // namespace inspector
