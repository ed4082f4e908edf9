/*
 * Makes the HTML page of one GIF. run_html refuses what is no regular file, opens the input and
 * hands its descriptor to write_page, which walks the GIF once and writes a JSON listing of its
 * blocks and findings to a temporary file. survey reads that listing for the summary and the
 * figures by block and by image; the frames are then composited from the GIF itself, and the
 * findings, the map and the hex data each come from a fresh reading of the listing. So the listing
 * must be complete before the page begins, and the input must allow seeking. Block indices tie the
 * sections together, and they agree only while every reading counts the same lines as blocks.
 */
#include "inspector/html_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "cli/console.h"
#include "cli/fd_streams.h"
#include "cli/files.h"
#include "cli/program.h"
#include "cli/signals.h"
#include "gifstream/compositor.h"
#include "inspector/block_fields.h"
#include "inspector/check_compare.h"
#include "inspector/check_run.h"
#include "inspector/checker.h"
#include "inspector/frame_listing.h"
#include "inspector/html_page.h"
#include "inspector/json_listing.h"
#include "inspector/json_members.h"
#include "inspector/png_writer.h"
#include "inspector/results.h"
#include "inspector/tee_listing.h"
#include "inspector/walk.h"
#include "textout/text_out.h"

namespace inspector {
namespace {

// The lines of the listing, read back from its file: of a longer line, its first kHead bytes
// and its last kTail, which hold its "length" and "cut".
class LineReader {
 public:
  static constexpr std::size_t kHead = std::size_t{64} << 10;
  static constexpr std::size_t kTail = 256;

  // The descriptor is borrowed, and its position is shared by all readers of the same file: a new
  // reader starts again from the top and must not be made while another is still in use.
  explicit LineReader(int fd) : fd_(fd) { (void)::lseek(fd_, 0, SEEK_SET); }

  // False at the end of the file, or when it cannot be read.
  bool next(std::string& head, std::string& tail, bool& long_line) {
    head.clear();
    tail.clear();
    long_line = false;
    bool any = false;
    for (;;) {
      // A last line without a line feed is still returned: `any` is set once bytes were found, and
      // only the call after that gives false.
      if (at_ == used_ && !fill()) return any;
      any = true;
      const char* start = buffer_.get() + at_;
      const char* end = static_cast<const char*>(std::memchr(start, '\n', used_ - at_));
      const std::size_t n =
          static_cast<std::size_t>((end != nullptr ? end : buffer_.get() + used_) - start);
      // A line can run over several fills of the buffer, so it is collected piece by piece until
      // its line feed turns up.
      take(head, tail, long_line, {start, n});
      at_ += n;
      if (end != nullptr) {
        ++at_;
        return true;
      }
    }
  }

 private:
  // Fills `head` first and sends what no longer fits to `tail`, which is trimmed after each piece.
  // However long the line, the tail never grows beyond one buffer and kTail bytes.
  static void take(std::string& head, std::string& tail, bool& long_line, std::string_view s) {
    const std::size_t room = kHead - std::min(kHead, head.size());
    head.append(s.substr(0, room));
    s.remove_prefix(std::min(room, s.size()));
    if (s.empty()) return;
    long_line = true;
    tail.append(s);
    if (tail.size() > kTail) tail.erase(0, tail.size() - kTail);
  }
  // Overwrites the buffer, so it may be called only when every byte in it was taken. An error
  // other than an interrupted call looks the same as the end of the file.
  bool fill() {
    ssize_t n;
    do {
      n = ::read(fd_, buffer_.get(), kBuffer);
    } while (n < 0 && errno == EINTR);
    at_ = 0;
    used_ = n > 0 ? static_cast<std::size_t>(n) : 0;
    return used_ > 0;
  }

  static constexpr std::size_t kBuffer = std::size_t{64} << 10;
  int fd_;
  std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(kBuffer);
  std::size_t at_ = 0, used_ = 0;
};

// One object of the listing, as far as the page needs it.
struct ListedObject {
  std::vector<JsonMember> members;
  std::uint64_t length = 0;
  bool cut = false;
};

ListedObject read_object(const std::string& head, const std::string& tail, bool long_line) {
  ListedObject o;
  // For a long line this parses only its head, so members further on are not found here; length
  // and cut are then taken from the tail by text search.
  o.members = json_members(head);
  if (!long_line) {
    o.length = member_number(o.members, "length").value_or(0);
    o.cut = find_member(o.members, "cut") != nullptr;
    return o;
  }
  // A quote follows a comma only between members: within a string it is escaped.
  const std::size_t at = tail.rfind(",\"length\":");
  if (at != std::string::npos) {
    // The searched text is 10 characters long, so the digits begin at `at` + 10. For
    // "length":76803 the value grows as 7, 76, 768, 7680, 76803 and stops at the first character
    // that is no digit.
    for (std::size_t i = at + 10; i < tail.size() && tail[i] >= '0' && tail[i] <= '9'; ++i)
      o.length = o.length * 10 + static_cast<std::uint64_t>(tail[i] - '0');
  }
  o.cut = tail.find(",\"cut\":true") != std::string::npos;
  return o;
}

// An unknown severity ranks 0, as does none. The ranks are also the indices of kRankNames, so the
// two have to change together.
int severity_rank(std::string_view s) {
  return s == "error" ? 3 : s == "warning" ? 2 : s == "note" ? 1 : 0;
}
constexpr std::string_view kRankNames[] = {"", "note", "warning", "error"};

// A block's figures from the listing in words: every member but those the map shows already.
std::string about(const std::vector<JsonMember>& members) {
  constexpr std::size_t kMaxValue = 120;
  std::string words;
  for (const JsonMember& m : members) {
    if (m.key == "file" || m.key == "file_hex" || m.key == "offset" || m.key == "block" ||
        m.key == "length" || m.key == "cut")
      continue;
    if (!words.empty()) words += ", ";
    words += m.key;
    words += ' ';
    std::string v = m.value;
    if (!m.is_string) {
      // {"browser":10,"pillow":null}: as browser 10, pillow null
      std::string plain;
      for (const char c : v) {
        if (c == '"' || c == '{' || c == '}') continue;
        if (c == ':') {
          plain += ' ';
        } else if (c == ',') {
          // Parts within one value are set apart by "; ", because ", " already separates the
          // members.
          plain += "; ";
        } else {
          plain += c;
        }
      }
      v = plain;
    }
    if (v.size() > kMaxValue) {
      // The cut moves back over UTF-8 continuation bytes (10xxxxxx) so that no character is split:
      // if byte 120 is the second byte of a two-byte character, the text ends before byte 119.
      std::size_t cut = kMaxValue;
      while (cut > 0 && (static_cast<unsigned char>(v[cut]) & 0xC0) == 0x80) --cut;
      v = v.substr(0, cut) + "...";
    }
    words += m.is_string ? "\"" + v + "\"" : v;
  }
  return words;
}

// What the first reading of the listing tells: the summary, the blocks' offsets and the
// findings' severities by block, the graphic control of each frame.
struct Survey {
  PageSummary summary;
  std::vector<std::uint64_t> offsets;  // of every block, in order
  std::vector<std::uint8_t> worst;     // by block: the rank of its most severe finding
  std::vector<std::uint32_t> found;    // by block: its findings
  std::uint64_t findings = 0;
  bool decoders_differ = false;
  struct FrameFacts {
    unsigned disposal = 0;
    std::optional<std::uint8_t> transparent_index;
    std::uint16_t delay = 0;
    std::optional<std::uint16_t> shown_for;  // under the browser profile; null: not shown
    std::optional<std::uint64_t> block;
  };
  std::vector<FrameFacts> frames;  // by image, from the first

  // Finds the last block that starts at or before `offset`, which needs the offsets in ascending
  // order. With blocks at 0, 6 and 13, offset 7 gives block 1, and anything from 13 on gives block
  // 2, even past the end of the file. With no blocks the answer is 0 as well, so callers test for
  // an empty list first.
  std::uint64_t block_of(std::uint64_t offset) const {
    const auto it = std::upper_bound(offsets.begin(), offsets.end(), offset);
    return it == offsets.begin() ? 0 : static_cast<std::uint64_t>(it - offsets.begin() - 1);
  }
  // The blocks a bar of the map stands for.
  std::uint64_t per_bar() const {
    // Rounded up, so that the bars stay within kMaxMapBars: 4,096 blocks give 1 a bar, 4,097 give
    // 2. The lower bound of 1 keeps the divisions by it valid for a file without blocks.
    return std::max<std::uint64_t>(1, (offsets.size() + kMaxMapBars - 1) / kMaxMapBars);
  }
  std::uint64_t bar_of(std::uint64_t offset) const { return block_of(offset) / per_bar(); }
};

void read_summary(const std::vector<JsonMember>& m, const std::string& name, PageSummary& s) {
  s.name = name;
  s.size = member_number(m, "size").value_or(0);
  if (const JsonMember* v = find_member(m, "version"); v != nullptr && v->is_string)
    s.version = v->value;
  s.width = member_number(m, "width");
  s.height = member_number(m, "height");
  s.images = member_number(m, "frames").value_or(0);
  if (const JsonMember* shown = find_member(m, "shown"); shown != nullptr) {
    // A member that is itself an object keeps its JSON text as its value, so the figures of one
    // profile take two more parsings: first the profiles, then the members of the one wanted.
    const auto profiles = json_members(shown->value);
    if (const JsonMember* b = find_member(profiles, gifstream::kBrowserProfile.name);
        b != nullptr) {
      const auto figures = json_members(b->value);
      s.shown_frames = member_number(figures, "frames").value_or(0);
      s.shown_time = member_number(figures, "time").value_or(0);
    }
  }
  const auto loops = member_number(m, "loop_count");
  // No loop count and a count of 0 are different things: the first means that the listing has
  // none, the second that the animation repeats forever.
  s.loop = !loops        ? "no loop extension"
           : *loops == 0 ? "forever (loop count 0)"
                         : "loop count " + std::to_string(*loops);
  const JsonMember* trailer = find_member(m, "trailer");
  s.trailer = trailer != nullptr && trailer->value == "true";
  s.errors = member_number(m, "errors").value_or(0);
  s.warnings = member_number(m, "warnings").value_or(0);
  s.notes = member_number(m, "notes").value_or(0);
  s.result = member_number(m, "result").value_or(0);
  // The page makes no copy: what the walk found, without what a copy's run would do.
  s.result_meaning = std::string(walk_meaning(static_cast<Result>(s.result)));
}

Survey survey(int listing_fd, const std::string& name) {
  Survey s;
  LineReader lines(listing_fd);
  std::string head, tail;
  bool long_line = false;
  // Gathers what a graphic control says until the next image takes it. A second control before
  // that image replaces the disposal, transparent index and delay of the first.
  Survey::FrameFacts control;  // of the graphic control since the last image
  std::vector<std::pair<std::uint64_t, int>> findings;
  while (lines.next(head, tail, long_line)) {
    const ListedObject o = read_object(head, tail, long_line);
    // The order of the tests matters: a finding is recognised before a block, so an object with
    // both members adds no offset. each_block in write_page leaves out the same objects, which
    // keeps its indices equal to those counted here.
    if (find_member(o.members, "summary") != nullptr) {
      read_summary(o.members, name, s.summary);
    } else if (const JsonMember* f = find_member(o.members, "finding"); f != nullptr) {
      const JsonMember* sev = find_member(o.members, "severity");
      findings.emplace_back(member_number(o.members, "offset").value_or(0),
                            sev != nullptr ? severity_rank(sev->value) : 0);
      s.decoders_differ = s.decoders_differ || f->value == "decoders-differ";
    } else if (const JsonMember* b = find_member(o.members, "block"); b != nullptr) {
      if (b->value == "graphic_control") {
        control.disposal = static_cast<unsigned>(member_number(o.members, "disposal").value_or(0));
        const auto t = member_number(o.members, "transparent_index");
        control.transparent_index =
            t ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*t)) : std::nullopt;
        control.delay = static_cast<std::uint16_t>(member_number(o.members, "delay").value_or(0));
      } else if (b->value == "image") {
        // The image's own offset is added only at the end of this branch, so the present size is
        // the index it is about to get.
        control.block = s.offsets.size();
        if (const JsonMember* shown = find_member(o.members, "shown_for"); shown != nullptr) {
          const auto t = member_number(json_members(shown->value), gifstream::kBrowserProfile.name);
          if (t) control.shown_for = static_cast<std::uint16_t>(*t);
        }
        s.frames.push_back(control);
        // Cleared so that an image without a graphic control of its own does not inherit the one
        // before it.
        control = {};
      }
      s.offsets.push_back(member_number(o.members, "offset").value_or(0));
    }
  }
  s.worst.assign(s.offsets.size(), 0);
  s.found.assign(s.offsets.size(), 0);
  // Findings are given to blocks only now, when all offsets are known. In a file without blocks
  // they count in the total and belong to no block.
  for (const auto& [offset, rank] : findings) {
    if (s.offsets.empty()) break;
    const std::uint64_t b = s.block_of(offset);
    s.worst[b] = static_cast<std::uint8_t>(std::max<int>(s.worst[b], rank));
    ++s.found[b];
  }
  s.findings = findings.size();
  return s;
}

// The frames of the browser profile on the page, and beside one of them how another profile
// shows it where that differs. The other profiles' compositors come first in the lockstep, so
// that their frame is held when the browser's comes.
class PageFrames final : public gifstream::FrameSink {
 public:
  PageFrames(HtmlPage& page, const Survey& survey, bool pictures)
      : page_(page), survey_(survey), pictures_(pictures) {}

  // Keeps the latest frame of one other profile. `index` says which image it came from and is
  // empty until the first frame arrives. The pixels are copied, as they are compared later, when
  // the browser's frame comes.
  class Held final : public gifstream::FrameSink {
   public:
    bool frame(const gifstream::Frame& f) override {
      index = f.index;
      width = f.width;
      height = f.height;
      rgba.assign(f.rgba.begin(), f.rgba.end());
      return true;
    }
    std::optional<std::uint64_t> index;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
  };
  // Only pointers are kept: the profile and the Held must outlive the frames compared with them.
  void compare_with(const gifstream::CompositorProfile& profile, const Held& held) {
    others_.push_back({&profile, &held});
  }
  void compare_with_none() { others_.clear(); }

  bool frame(const gifstream::Frame& f) override {
    // write_page asks for the interruption again after compositing, so it does not have to tell
    // this false from another end.
    if (cli::interrupted()) return false;
    const std::uint64_t number = f.index + 1;
    PageFrame pf;
    pf.number = number;
    pf.width = f.width;
    pf.height = f.height;
    pf.delay = f.delay;
    pf.shown_for = f.shown_for;
    pf.partial = f.partial;
    with_facts(f.index, pf);
    page_.begin_frame(pf);
    const bool drawn = pictures_ && f.width > 0 && f.height > 0;
    const std::uint32_t side = side_for(number, f.width, f.height);
    if (drawn) draw(f.rgba, f.width, f.height, side, "Frame " + std::to_string(number));
    page_.frame_caption(pf, pictures_ && !drawn ? "its canvas has no pixels" : "");
    for (const auto& [profile, held] : others_) {
      // A profile that skipped this image still holds an earlier frame, so the index decides
      // whether it shows this one.
      const bool shown = held->index && *held->index == f.index;
      // Equal size and equal pixels mean that there is nothing to tell, and the page says nothing
      // of this profile for the frame.
      if (shown && held->width == f.width && held->height == f.height &&
          std::equal(held->rgba.begin(), held->rgba.end(), f.rgba.begin(), f.rgba.end()))
        continue;
      Picture scaled;
      const Picture* p = nullptr;
      if (shown && drawn && held->width > 0 && held->height > 0) {
        scale_to_fit(held->rgba, held->width, held->height,
                     side_for(number, held->width, held->height), scaled);
        p = &scaled;
      }
      page_.other_view(profile->name, profile->decoder, shown && drawn ? p : nullptr,
                       number > kFullSizeFrames);
      ++differing_;
    }
    page_.end_frame();
    ++frames_;
    return true;
  }

  // The frames the browser profile shows past those composited, from the listing alone, with
  // no picture: the compositor stopped (a canvas over its limit).
  void undrawn(std::string_view why) {
    for (std::uint64_t i = frames_; i < survey_.frames.size(); ++i) {
      // An image with no shown_for was not shown under the browser profile and gets no entry.
      if (!survey_.frames[i].shown_for) continue;
      PageFrame pf;
      pf.number = ++frames_;
      pf.delay = survey_.frames[i].delay;
      pf.shown_for = *survey_.frames[i].shown_for;
      with_facts(i, pf);
      page_.begin_frame(pf);
      page_.frame_caption(pf, why);
      page_.end_frame();
    }
  }

  std::uint64_t frames() const { return frames_; }
  std::uint64_t differing() const { return differing_; }
  bool scaled() const { return scaled_; }

 private:
  void with_facts(std::uint64_t index, PageFrame& pf) const {
    if (index >= survey_.frames.size()) return;
    const Survey::FrameFacts& facts = survey_.frames[index];
    pf.disposal = facts.disposal;
    pf.transparent_index = facts.transparent_index;
    // Links on the page lead to bars, not blocks: with 3 blocks a bar, an image in block 10 is
    // linked to bar 3.
    if (facts.block) pf.image_block = *facts.block / survey_.per_bar();
  }
  // The limit is on the area, not on the sides: 4000 x 1000 is 4,000,000 pixels and stays full
  // size although it is wider than kMaxFrameSide, while 3000 x 2000 is scaled to 2048. The product
  // is taken in 64 bits, as two 32-bit sides can overflow 32.
  std::uint32_t side_for(std::uint64_t number, std::uint32_t width, std::uint32_t height) const {
    if (number > kFullSizeFrames) return kThumbnailSide;
    if (std::uint64_t{width} * height > kMaxFullSizePixels) return kMaxFrameSide;
    return std::max(width, height);
  }
  void draw(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
            std::uint32_t side, const std::string& alt) {
    // Nothing is ever enlarged: a canvas of 100 x 50 is drawn as it is even after frame 24, where
    // the side allowed is 160.
    if (side >= std::max(width, height)) {
      (void)page_.picture(rgba, width, height, alt, false);
      return;
    }
    // Past the return above the side is either that of a thumbnail or kMaxFrameSide. Only the
    // second sets the flag, which brings in the note on scaled canvases.
    if (side != kThumbnailSide) scaled_ = true;
    scale_to_fit(rgba, width, height, side, scaled_picture_);
    (void)page_.picture(scaled_picture_, alt, side == kThumbnailSide);
  }

  HtmlPage& page_;
  const Survey& survey_;
  bool pictures_;
  std::vector<std::pair<const gifstream::CompositorProfile*, const Held*>> others_;
  Picture scaled_picture_;
  std::uint64_t frames_ = 0, differing_ = 0;
  bool scaled_ = false;
};

bool rewind(int fd) { return ::lseek(fd, 0, SEEK_SET) == 0; }

std::string read_problem(int error) {
  return std::string(error != 0 ? std::strerror(error) : "a read failed");
}

// Up to `n` bytes of the file from `offset`; fewer where it ends.
std::size_t read_at(int fd, std::uint64_t offset, std::span<std::uint8_t> bytes) {
  std::size_t got = 0;
  while (got < bytes.size()) {
    // pread takes its own offset and leaves the descriptor's position alone. A short read is
    // continued; an error ends the loop like the end of the file, with the bytes read so far.
    const ssize_t n =
        ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

}  // namespace

// Nothing is written to `out` until the walk has ended and its listing is complete, so a failure
// up to then leaves no page begun. Later failures can leave part of one. The descriptor stays the
// caller's to close.
Result write_page(int fd, std::string_view name, gifstream::ByteSink& out, std::string& problem) {
  // The listing, with the findings, goes to a file of its own, read back section by section.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> listing_file(std::tmpfile(), &std::fclose);
  if (!listing_file) {
    problem = std::string("no temporary file for its listing: ") + std::strerror(errno);
    return kInputReadFailed;
  }
  // The listing is written and read through the descriptor alone, past the FILE's own buffer; the
  // FILE is there to own the file and close it.
  const int listing_fd = ::fileno(listing_file.get());
  if (!rewind(fd)) {
    problem = read_problem(errno);
    return kInputReadFailed;
  }
  {
    cli::FdSink listing_sink(listing_fd);
    textout::TextOut listing_out(listing_sink);
    JsonListing listing(listing_out);
    cli::FdSource input(fd);
    listing.begin_file(name, true);
    Options options;
    options.read_to_end = true;
    WalkChecker checker(listing);
    // One walk feeds two listeners: the JSON listing and the checker, which adds its findings to
    // that same listing.
    TeeListing both(listing, checker.listing());
    WalkEnd end;
    std::optional<cli::FdSource> second;
    const ReadAgain again = read_again(fd, second);
    const Result r = inspect(input, both, nullptr, options, name, &end);
    if (input.failed()) {
      problem = read_problem(input.error());
      return kInputReadFailed;
    }
    // The checker may still write findings here, so this has to come before end_file.
    checker.finish(r, end, again);
    listing.end_file(r);
    // Flushed before the error is asked for, or a full disk met by the last buffered bytes would
    // go unnoticed.
    listing_out.flush();
    if (listing_sink.error() != 0) {
      problem =
          std::string("its listing cannot be written: ") + std::strerror(listing_sink.error());
      return kInputReadFailed;
    }
  }
  if (cli::interrupted()) return kInterrupted;
  const Survey s = survey(listing_fd, std::string(name));

  textout::TextOut page_out(out);
  HtmlPage page(page_out);
  page.begin(s.summary);

  // The frames, under the browser profile and, where the checker found that the profiles
  // differ, under the others too.
  const bool pictures = png_available();
  PageFrames frames(page, s, pictures);
  // Held by pointer because the compositors and `frames` refer to each Held, and their addresses
  // must not change as the vector grows. Declared before the compositors, they also outlive them.
  std::vector<std::unique_ptr<PageFrames::Held>> held;
  std::vector<std::unique_ptr<gifstream::Compositor>> compositors;
  if (s.decoders_differ) {
    for (const gifstream::CompositorProfile* p : gifstream::kCompositorProfiles) {
      if (p == &gifstream::kBrowserProfile) continue;
      held.push_back(std::make_unique<PageFrames::Held>());
      compositors.push_back(
          std::make_unique<gifstream::Compositor>(*p, *held.back(), kMaxComparedPixels));
      frames.compare_with(*p, *held.back());
    }
  }
  // The browser's compositor goes in last: the others' frames are then already held when its frame
  // is written, and the code below relies on finding it at back().
  compositors.push_back(std::make_unique<gifstream::Compositor>(
      gifstream::kBrowserProfile, frames,
      s.decoders_differ ? kMaxComparedPixels : gifstream::kDefaultMaxCanvasPixels));
  std::vector<gifstream::Compositor*> lockstep;
  for (const auto& c : compositors) lockstep.push_back(c.get());

  std::string why_none;
  if (!pictures)
    why_none =
        "The frames' pictures are not included: this quessa was built without the PNG "
        "library.";
  page.begin_frames(s.summary.shown_frames, why_none);
  const auto too_large = [](const auto& c) {
    return c->state() == gifstream::CompositorState::kCanvasTooLarge;
  };
  const auto composite = [&] {
    // The walk, or an earlier compositing, left the position elsewhere, so each run starts the
    // file anew.
    if (!rewind(fd)) return false;
    cli::FdSource input(fd);
    FrameListing listing(lockstep);
    (void)compose(input, listing, lockstep);
    if (!input.failed()) return true;
    problem = read_problem(input.error());
    return false;
  };
  if (!composite()) return kInputReadFailed;
  std::string note;
  // A second run is possible only while no frame has been written to the page, or frames would
  // appear twice.
  if (compositors.size() > 1 && frames.frames() == 0 &&
      std::any_of(compositors.begin(), compositors.end(), too_large)) {
    // The canvases of every profile together are over the limit: the browser's alone.
    note = "The other profiles are not compared: their canvases together are larger than the " +
           std::to_string(gifstream::kDefaultMaxCanvasPixels) + " pixels the page composites.";
    compositors.erase(compositors.begin(), compositors.end() - 1);
    // Otherwise each of the other profiles, whose Held gets no more frames, would be reported as
    // not showing any frame.
    frames.compare_with_none();
    compositors.back() =
        std::make_unique<gifstream::Compositor>(gifstream::kBrowserProfile, frames);
    // The old list still points to compositors that were just destroyed, so it is rebuilt.
    lockstep.assign(1, compositors.back().get());
    if (!composite()) return kInputReadFailed;
  }
  if (cli::interrupted()) return kInterrupted;
  if (too_large(compositors.back())) {
    if (!note.empty()) note += ' ';
    note += "The frames are not drawn: the canvas is larger than the " +
            std::to_string(gifstream::kDefaultMaxCanvasPixels) + " pixels the page composites.";
    frames.undrawn("not drawn");
  }
  if (frames.frames() > kFullSizeFrames && pictures) {
    if (!note.empty()) note += ' ';
    note += "Frames 1 to " + std::to_string(kFullSizeFrames) + " are drawn full size, the " +
            std::to_string(frames.frames() - kFullSizeFrames) +
            " after them as thumbnails of at most " + std::to_string(kThumbnailSide) +
            " pixels a side.";
  }
  if (frames.scaled()) {
    if (!note.empty()) note += ' ';
    note += "A canvas of more than " + std::to_string(kMaxFullSizePixels) +
            " pixels is drawn scaled down to " + std::to_string(kMaxFrameSide) + " pixels a side.";
  }
  page.end_frames(note);

  std::string head, tail;
  bool long_line = false;
  page.begin_findings(s.findings);
  std::uint64_t findings = 0;
  for (LineReader lines(listing_fd); lines.next(head, tail, long_line);) {
    const ListedObject o = read_object(head, tail, long_line);
    const JsonMember* check = find_member(o.members, "finding");
    // The counter goes on past the limit, so that end_findings can say how many were left out:
    // 4,100 findings give 4.
    if (check == nullptr || ++findings > kMaxListedFindings) continue;
    PageFinding f;
    f.offset = member_number(o.members, "offset").value_or(0);
    f.check = check->value;
    if (const JsonMember* m = find_member(o.members, "severity")) f.severity = m->value;
    if (const JsonMember* m = find_member(o.members, "message")) f.message = m->value;
    if (!s.offsets.empty()) f.block = s.bar_of(f.offset);
    page.finding(f);
  }
  page.end_findings(findings - std::min(findings, kMaxListedFindings));

  // The map, then the data of the hex view: the same blocks in the same order.
  const auto each_block = [&](auto&& what) {
    std::uint64_t index = 0;
    for (LineReader lines(listing_fd); lines.next(head, tail, long_line);) {
      const ListedObject o = read_object(head, tail, long_line);
      const JsonMember* kind = find_member(o.members, "block");
      // The same test as in survey, so that `index` fits s.found and s.worst.
      if (kind == nullptr || find_member(o.members, "finding") != nullptr) continue;
      PageBlock b;
      b.kind = kind->value;
      b.offset = member_number(o.members, "offset").value_or(0);
      b.length = o.length;
      b.cut = o.cut;
      b.about = about(o.members);
      if (index < s.found.size()) {
        b.findings = s.found[index];
        b.worst = kRankNames[s.worst[index]];
      }
      what(index, std::move(b));
      ++index;
    }
  };
  // The bars: each block, or past kMaxMapBars blocks, per_bar() blocks in a row; `what` gets
  // the bar's index, the bar and its first block.
  const std::uint64_t per_bar = s.per_bar();
  // Adds blocks up into one bar and hands it over when it is full or the blocks run out. The bar
  // keeps the offset of its first block, and its length is the sum of theirs.
  const auto each_bar = [&](auto&& what) {
    PageBlock bar, first;
    std::vector<std::pair<std::string, std::uint64_t>> kinds;  // of the bar's blocks, in order
    each_block([&](std::uint64_t index, PageBlock b) {
      b.first = index;
      // With one block a bar the block is its own bar and passes through with its own figures and
      // words.
      if (per_bar == 1) {
        what(index, b, b);
        return;
      }
      if (index % per_bar == 0) {
        bar = first = b;
        // The copy brings the first block's figures along. They are set to zero because that block
        // is added below like the others.
        bar.blocks = bar.length = bar.findings = 0;
        bar.cut = false;
        bar.worst.clear();
        kinds.clear();
      }
      ++bar.blocks;
      bar.length += b.length;
      bar.cut = bar.cut || b.cut;
      bar.findings += b.findings;
      if (severity_rank(b.worst) > severity_rank(bar.worst)) bar.worst = b.worst;
      if (b.kind != bar.kind) bar.kind = "mixed";
      const auto k = std::find_if(kinds.begin(), kinds.end(),
                                  [&](const auto& e) { return e.first == b.kind; });
      if (k == kinds.end()) {
        kinds.emplace_back(b.kind, 1);
      } else {
        ++k->second;
      }
      // The last bar may be short: 8,198 blocks at 3 a bar leave 2 for the last, which is handed
      // over because no block follows.
      if (bar.blocks < per_bar && index + 1 < s.offsets.size()) return;
      bar.about.clear();
      for (const auto& [kind, n] : kinds) {
        bar.about += (bar.about.empty() ? "" : ", ") + std::to_string(n) + " " + kind;
      }
      if (!first.about.empty()) bar.about += "; the first: " + first.about;
      // The index here is that of the bar's last block, and the division gives the same bar for
      // each of its blocks: 6, 7 and 8 all give 2.
      what(index / per_bar, bar, first);
    });
  };
  page.begin_map(s.summary.size, s.offsets.size(), per_bar);
  each_bar(
      [&](std::uint64_t index, const PageBlock& bar, const PageBlock&) { page.block(index, bar); });
  page.end_map();

  // A bar's data hold the bytes of its first block.
  page.begin_data();
  // 4 MiB is 4,096 times 1,024 bytes, just enough for a full map with every bar at its own limit.
  // If either limit is raised alone, the last bars get fewer bytes or none.
  std::uint64_t budget = kMaxPageHexBytes;
  std::vector<std::uint8_t> bytes(kMaxHexBytes);
  each_bar([&](std::uint64_t, const PageBlock& bar, const PageBlock& b) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>({b.length, kMaxHexBytes, budget}));
    const std::size_t got = read_at(fd, b.offset, std::span(bytes).first(want));
    budget -= got;
    const auto shown = std::span<const std::uint8_t>(bytes).first(got);
    // The fields are read by the kind of the first block, whose bytes these are; the bar's own
    // kind may be "mixed".
    page.block_data(bar, shown, block_fields(b.kind, shown));
  });
  page.end();
  page_out.flush();
  return cli::interrupted() ? kInterrupted : kOk;
}

namespace {

// What a file that is no regular file is, for the line that refuses it.
std::string_view kind_of(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a pipe";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device or a terminal";
  return "another kind of file";
}

}  // namespace

int run_html(const CommandLine& cl, gifstream::ByteSink& out, gifstream::ByteSink& err,
             Terminals terminals) {
  cli::Console console(out, err, false, terminals);
  // Only the first name is used, and there must be one.
  const std::string& name = cl.names.front();
  const std::string shown = console.shown(name);
  const auto refuse = [&](const struct stat& st) {
    console.err("quessa: --html reads its GIF more than once, and \"" + shown +
                "\" is no regular file but " + std::string(kind_of(st)) +
                "; name a file instead\n");
    return kNoInput;
  };
  // A FIFO is refused before it is opened, which would wait for a writer.
  struct stat st {};
  // Standard input has no path to ask about. When stat fails, opening the file below reports why.
  if (!cli::names_standard_input(name) && ::stat(name.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
    return refuse(st);
  const cli::Input input = cli::open_input(name);
  if (input.interrupted) return kInterrupted;
  if (input.fd < 0) {
    console.err(cli::reason_line("Input GIF", shown, "opened", input.error));
    return kNoInput;
  }
  // Asked again of the open descriptor, which also covers standard input fed from a pipe and the
  // other kinds of file that have no positions to go back to.
  if (::fstat(input.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    cli::close_input(input);
    return refuse(st);
  }
  console.flush();  // the page goes to standard output itself, past the console
  std::string problem;
  Result r = kOk;
  try {
    r = write_page(input.fd, name, out, problem);
  } catch (const std::bad_alloc&) {
    problem.clear();
    console.err("quessa: out of memory\n");
    r = kOutOfMemory;
  }
  cli::close_input(input);
  if (r == kInputReadFailed) console.err(cli::reason_line("Input GIF", shown, "read", problem));
  // An output error replaces only a good result, so an earlier failure keeps its own code. A
  // reader that closed the output early is not reported as a failure.
  if (r == kOk && out.error() != 0 && !out.closed_by_reader()) {
    console.err(output_failed_line(out.error()));
    r = kListingFailed;
  }
  console.flush();
  return r;
}

}  // namespace inspector
