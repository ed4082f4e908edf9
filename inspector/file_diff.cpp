#include "inspector/file_diff.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "cli/console.h"
#include "cli/fd_streams.h"
#include "cli/files.h"
#include "cli/signals.h"
#include "gifstream/compositor.h"
#include "inspector/check_run.h"
#include "inspector/frame_listing.h"
#include "inspector/tee_listing.h"
#include "textout/text_out.h"

namespace inspector {

bool same_block(const BlockRecord& a, const BlockRecord& b) {
  return a.kind == b.kind && a.length == b.length && a.frame == b.frame && a.meta == b.meta &&
         a.encoding == b.encoding && a.bytes == b.bytes && a.cut == b.cut;
}

std::vector<std::pair<std::size_t, std::size_t>> align_blocks(std::span<const BlockRecord> a,
                                                              std::span<const BlockRecord> b) {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && same_block(a[head], b[head])) {
    pairs.emplace_back(head, head);
    ++head;
  }
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         same_block(a[a.size() - 1 - tail], b[b.size() - 1 - tail]))
    ++tail;
  const std::size_t n = a.size() - head - tail, m = b.size() - head - tail;
  if (n > 0 && m > 0 && std::uint64_t{n} * m <= kMaxAlignedCells) {
    // lcs[i][j]: of a[head + i...] and b[head + j...] in the stretch; at most min(n, m) <= 2^11.
    std::vector<std::uint16_t> lcs((n + 1) * (m + 1), 0);
    const auto at = [&](std::size_t i, std::size_t j) -> std::uint16_t& {
      return lcs[i * (m + 1) + j];
    };
    for (std::size_t i = n; i-- > 0;) {
      for (std::size_t j = m; j-- > 0;) {
        at(i, j) = same_block(a[head + i], b[head + j])
                       ? static_cast<std::uint16_t>(at(i + 1, j + 1) + 1)
                       : std::max(at(i + 1, j), at(i, j + 1));
      }
    }
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
      if (same_block(a[head + i], b[head + j])) {
        pairs.emplace_back(head + i, head + j);
        ++i;
        ++j;
      } else if (at(i + 1, j) >= at(i, j + 1)) {
        ++i;
      } else {
        ++j;
      }
    }
  }
  for (std::size_t k = tail; k > 0; --k) pairs.emplace_back(a.size() - k, b.size() - k);
  return pairs;
}

namespace {

constexpr std::string_view kSideName[2] = {"A", "B"};
constexpr std::string_view kSideKey[2] = {"a", "b"};

// Blocks that make frames only: a change that leaves every frame as shown alone is in them too.
bool frame_kind(std::string_view kind) {
  return kind == "image" || kind == "graphic-control" || kind == "global-table";
}

// The words of a record, by name in order, its length and hash among them.
std::vector<std::pair<std::string, std::string>> words_of(const BlockRecord& r) {
  std::string all = r.frame;
  for (const std::string* part : {&r.meta, &r.encoding}) {
    if (!part->empty()) all.append(all.empty() ? "" : " ").append(*part);
  }
  put_field(all, "length", r.length);
  put_hash_field(all, "bytes", r.bytes);
  put_field(all, "cut", r.cut ? 1 : 0);
  std::vector<std::pair<std::string, std::string>> words;
  std::size_t at = 0;
  while (at < all.size()) {
    std::size_t end = all.find(' ', at);
    if (end == std::string::npos) end = all.size();
    const std::string word = all.substr(at, end - at);
    const std::size_t eq = word.find('=');
    words.emplace_back(word.substr(0, eq), eq == std::string::npos ? "" : word.substr(eq + 1));
    at = end + 1;
  }
  return words;
}

// A JSON string of a kind, a name or a value: none holds a quote, a backslash or a control.
std::string json_string(std::string_view s) {
  std::string q;
  q.reserve(s.size() + 2);
  q += '"';
  q.append(s);
  q += '"';
  return q;
}

// Both forms of what a run finds, written as it finds it.
class DiffOut {
 public:
  DiffOut(textout::TextOut& out, bool json) : out_(out), json_(json) {}

  void frame_only(std::uint64_t number, int side) {
    if (json_) {
      line("{\"frame\":" + std::to_string(number) + ",\"only\":" + json_string(kSideKey[side]) +
           "}");
    } else {
      line("frame " + std::to_string(number) + ": only in " + std::string(kSideName[side]));
    }
  }
  void frame_canvas(std::uint64_t number, const gifstream::Frame& a, const gifstream::Frame& b) {
    const auto size = [](const gifstream::Frame& f) {
      return std::to_string(f.width) + "x" + std::to_string(f.height);
    };
    if (json_) {
      line("{\"frame\":" + std::to_string(number) + ",\"canvas\":[[" + std::to_string(a.width) +
           "," + std::to_string(a.height) + "],[" + std::to_string(b.width) + "," +
           std::to_string(b.height) + "]]}");
    } else {
      line("frame " + std::to_string(number) + ": canvas " + size(a) + " -> " + size(b));
    }
  }
  void frame_pixels(std::uint64_t number, std::uint64_t count, const gifstream::CanvasArea& box) {
    if (json_) {
      line("{\"frame\":" + std::to_string(number) + ",\"pixels\":" + std::to_string(count) +
           ",\"box\":{\"left\":" + std::to_string(box.left) +
           ",\"top\":" + std::to_string(box.top) + ",\"right\":" + std::to_string(box.right) +
           ",\"bottom\":" + std::to_string(box.bottom) + "}}");
    } else {
      line("frame " + std::to_string(number) + ": " + std::to_string(count) +
           (count == 1 ? " pixel differs" : " pixels differ") + " within left " +
           std::to_string(box.left) + " top " + std::to_string(box.top) + " right " +
           std::to_string(box.right) + " bottom " + std::to_string(box.bottom));
    }
  }
  void frame_time(std::uint64_t number, const gifstream::Frame& a, const gifstream::Frame& b) {
    if (json_) {
      line("{\"frame\":" + std::to_string(number) + ",\"shown_for\":[" +
           std::to_string(a.shown_for) + "," + std::to_string(b.shown_for) + "],\"delay\":[" +
           std::to_string(a.delay) + "," + std::to_string(b.delay) + "]}");
    } else {
      line("frame " + std::to_string(number) + ": shown for " + std::to_string(a.shown_for) +
           " -> " + std::to_string(b.shown_for) + " (delay " + std::to_string(a.delay) + " -> " +
           std::to_string(b.delay) + ")");
    }
  }
  void block_one(const BlockRecord& r, int side) {
    const std::string_view what = side == 0 ? "removed" : "added";
    if (json_) {
      line("{\"block\":" + json_string(what) + ",\"kind\":" + json_string(r.kind) + "," +
           json_string(kSideKey[side]) + ":" + place(r) + "}");
    } else {
      line("block " + std::string(what) + ": " + std::string(r.kind) + " at " +
           std::to_string(r.offset) + " of " + std::string(kSideName[side]) + ", " +
           std::to_string(r.length) + (r.length == 1 ? " byte" : " bytes"));
    }
  }
  void block_changed(const BlockRecord& a, const BlockRecord& b) {
    const auto wa = words_of(a), wb = words_of(b);
    std::map<std::string, std::string> in_b(wb.begin(), wb.end()), in_a(wa.begin(), wa.end());
    std::vector<std::array<std::string, 3>> changed;  // name, A's value, B's ("" for none)
    for (const auto& [name, value] : wa) {
      const auto it = in_b.find(name);
      if (it == in_b.end() || it->second != value)
        changed.push_back({name, value, it == in_b.end() ? "" : it->second});
    }
    for (const auto& [name, value] : wb) {
      if (in_a.find(name) == in_a.end()) changed.push_back({name, "", value});
    }
    if (json_) {
      std::string fields;
      for (const auto& c : changed) {
        if (!fields.empty()) fields += ',';
        fields.append(json_string(c[0])).append(":[");
        fields.append(c[1].empty() ? "null" : json_string(c[1])).append(",");
        fields.append(c[2].empty() ? "null" : json_string(c[2])).append("]");
      }
      line("{\"block\":\"changed\",\"kind\":" + json_string(a.kind) + ",\"a\":" + place(a) +
           ",\"b\":" + place(b) + ",\"fields\":{" + fields + "}}");
    } else {
      std::string text = "block changed: " + std::string(a.kind) + " at " +
                         std::to_string(a.offset) + " of A, " + std::to_string(b.offset) + " of B:";
      for (const auto& c : changed) {
        text += " " + c[0] + " " + (c[1].empty() ? "-" : c[1]) + " -> " +
                (c[2].empty() ? "-" : c[2]) + ";";
      }
      text.pop_back();
      line(text);
    }
  }
  void stopped(int side, std::string_view why) {
    if (json_) {
      line("{\"stopped\":" + json_string(kSideKey[side]) + ",\"reason\":" + json_string(why) + "}");
    } else {
      line(std::string(kSideName[side]) + ": " + std::string(why));
    }
  }
  void result(int code) {
    static constexpr std::string_view kWords[] = {
        "the same bytes", "every frame as shown is the same; what is not pixels differs",
        "only frames as shown differ", "frames as shown differ, and what is not pixels too"};
    if (json_) {
      line("{\"result\":" + std::to_string(code) +
           ",\"same_bytes\":" + (code == kDiffSame ? "true" : "false") + ",\"frames_differ\":" +
           (code >= kDiffFrames ? "true" : "false") + ",\"not_pixels_differ\":" +
           (code == kDiffNotPixels || code == kDiffBoth ? "true" : "false") + "}");
    } else {
      line("result " + std::to_string(code) + ": " + std::string(kWords[code]));
    }
  }

 private:
  static std::string place(const BlockRecord& r) {
    return "{\"offset\":" + std::to_string(r.offset) + ",\"length\":" + std::to_string(r.length) +
           "}";
  }
  void line(const std::string& text) {
    out_.put(text);
    out_.put('\n');
  }
  textout::TextOut& out_;
  bool json_;
};

// A wait for another thread that is most often a moment away: awake a little while, then asleep
// in short naps, as a wake-up costs more than the moment on a busy machine.
void pause(int spins) {
  if (spins < 64) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

// How many bytes at the beginnings and at the ends of two regular files agree, found on a thread
// of their own and told as they grow: first from the start on, then from the ends back. Each
// stops at the first byte that differs, at the end of the shorter file, or at a read that fails
// or comes short; both when told to.
class CommonBytes {
 public:
  void scan(int a, int b, std::uint64_t size_a, std::uint64_t size_b) {
    const std::uint64_t shorter = std::min(size_a, size_b);
    std::uint64_t agreed = 0;
    while (agreed < shorter && !stopped()) {
      const std::size_t n = chunk(shorter - agreed);
      if (!read_at(a, ba_.data(), n, agreed) || !read_at(b, bb_.data(), n, agreed)) break;
      std::size_t same = std::memcmp(ba_.data(), bb_.data(), n) == 0 ? n : 0;
      while (same < n && ba_[same] == bb_[same]) ++same;
      agreed += same;
      head_.store(agreed, std::memory_order_release);
      if (same < n) break;
    }
    head_done_.store(true, std::memory_order_release);
    if (agreed == size_a && agreed == size_b) {
      tail_.store(agreed, std::memory_order_release);
      return;
    }
    agreed = 0;
    while (agreed < shorter && !stopped()) {
      const std::size_t n = chunk(shorter - agreed);
      if (!read_at(a, ba_.data(), n, size_a - agreed - n) ||
          !read_at(b, bb_.data(), n, size_b - agreed - n))
        return;
      std::size_t same = std::memcmp(ba_.data(), bb_.data(), n) == 0 ? n : 0;
      while (same < n && ba_[n - 1 - same] == bb_[n - 1 - same]) ++same;
      agreed += same;
      tail_.store(agreed, std::memory_order_release);
      if (same < n) return;
    }
  }
  // Where the files part: the first offset at which they differ, or the shorter's size; known
  // once the beginnings are scanned. `at` is past the part known to agree; until then it waits.
  bool parted_by(std::uint64_t at) const {
    for (int spins = 0;; ++spins) {
      const bool done = head_done_.load(std::memory_order_acquire);
      if (at < head_.load(std::memory_order_acquire)) return false;
      if (done) return true;
      pause(spins);
    }
  }
  // The bytes at the ends known to agree so far.
  std::uint64_t tail() const { return tail_.load(std::memory_order_acquire); }
  void stop() {
    stop_ = true;
    head_done_ = true;  // nothing waits for a scan that stopped
  }

 private:
  bool stopped() const { return stop_.load(std::memory_order_relaxed); }
  std::size_t chunk(std::uint64_t left) const {
    return static_cast<std::size_t>(std::min<std::uint64_t>(ba_.size(), left));
  }
  static bool read_at(int fd, std::uint8_t* to, std::size_t n, std::uint64_t at) {
    while (n > 0) {
      const ssize_t got = ::pread(fd, to, n, static_cast<off_t>(at));
      if (got <= 0) return false;
      to += got;
      at += static_cast<std::uint64_t>(got);
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }
  std::array<std::uint8_t, 64 * 1024> ba_{}, bb_{};
  std::atomic<std::uint64_t> head_ = 0, tail_ = 0;
  std::atomic<bool> head_done_ = false, stop_ = false;
};

// The two walks meet at each frame shown: the second to come compares both canvases while the
// first waits, so that each walk keeps one canvas and no frame is held. Where both compositors
// hold the same and the bytes still to come agree (regular files: CommonBytes), every frame to
// come is the same: from there on neither composites, and each decodes every second image for
// its record, which the other side's record of the same bytes completes (fill_images).
class Lockstep {
 public:
  explicit Lockstep(DiffOut& out) : out_(out) {}

  // The files' sizes and the scan of their ends, for regular files; else nothing converges.
  void ends(std::uint64_t size_a, std::uint64_t size_b, const CommonBytes* common) {
    size_[0] = size_a;
    size_[1] = size_b;
    common_ = common;
  }
  // The side's compositor and the listing that feeds it, alive until it ends.
  void attach(int side, const gifstream::Compositor& compositor, FrameListing& frames) {
    std::lock_guard lock(mutex_);
    compositor_[side] = &compositor;
    frames_[side] = &frames;
  }

  // The side read its Header and Logical Screen Descriptor: it is a GIF.
  void started(int side) {
    std::lock_guard lock(mutex_);
    started_[side] = true;
    changed_.notify_all();
  }
  // The frames of the first walk are those of both until the files part (Handoff).
  void hold_until_parted() { parted_ = false; }
  void parted() {
    std::lock_guard lock(mutex_);
    parted_ = true;
  }
  void frame(int side, const gifstream::Frame& frame) {
    std::unique_lock lock(mutex_);
    if (!parted_) return;
    // Nothing is told of a comparison with a file that is no GIF.
    changed_.wait(lock, [&] { return started_[1 - side] || ended_[1 - side]; });
    if (!started_[1 - side]) return;
    if (ended_[1 - side]) {
      out_.frame_only(frame.index + 1, side);
      differ_ = true;
      return;
    }
    frame_[side] = &frame;
    if (frame_[1 - side] != nullptr) {
      compare(*frame_[0], *frame_[1]);
      frame_[0] = frame_[1] = nullptr;
      ++meetings_;
      changed_.notify_all();
      return;
    }
    const std::uint64_t meeting = meetings_;
    // The other walk is most often a frame's decoding away: wait for it awake a little while
    // before sleeping, as a wake-up costs more than the frame on a busy machine.
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + kAwake;
    while (meetings_.load() == meeting && !ended_any_.load() &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    lock.lock();
    changed_.wait(lock, [&] { return meetings_ != meeting || ended_[1 - side]; });
    if (meetings_ == meeting) {  // the other walk ended while this one waited
      frame_[side] = nullptr;
      out_.frame_only(frame.index + 1, side);
      differ_ = true;
    }
  }
  void end(int side) {
    std::lock_guard lock(mutex_);
    ended_[side] = true;
    ended_any_ = true;
    changed_.notify_all();
  }
  bool differ() const { return differ_; }

 private:
  void compare(const gifstream::Frame& a, const gifstream::Frame& b) {
    const std::uint64_t number = a.index + 1;
    if (a.width != b.width || a.height != b.height) {
      out_.frame_canvas(number, a, b);
      differ_ = true;
    } else if (!std::equal(a.rgba.begin(), a.rgba.end(), b.rgba.begin(), b.rgba.end())) {
      gifstream::CanvasArea box{a.width, a.height, 0, 0};
      std::uint64_t count = 0;
      const std::size_t row = std::size_t{a.width} * 4;
      for (std::uint32_t y = 0; y < a.height; ++y) {
        const std::uint8_t* pa = a.rgba.data() + y * row;
        const std::uint8_t* pb = b.rgba.data() + y * row;
        if (std::memcmp(pa, pb, row) == 0) continue;
        for (std::uint32_t x = 0; x < a.width; ++x) {
          if (std::memcmp(pa + 4 * x, pb + 4 * x, 4) == 0) continue;
          ++count;
          box.left = std::min(box.left, x);
          box.right = std::max(box.right, x + 1);
          box.top = std::min(box.top, y);
          box.bottom = std::max(box.bottom, y + 1);
        }
      }
      out_.frame_pixels(number, count, box);
      differ_ = true;
    }
    if (a.shown_for != b.shown_for) {
      out_.frame_time(number, a, b);
      differ_ = true;
    }
    if (common_ != nullptr && converged()) {
      frames_[0]->stop_compositing(2, 0);
      frames_[1]->stop_compositing(2, 1);
      common_ = nullptr;
    }
  }
  // Both walks at a frame shown: the same bytes follow, at the same distance from each end,
  // and the compositors hold the same.
  bool converged() const {
    const std::uint64_t at_a = frames_[0]->offset(), at_b = frames_[1]->offset();
    return at_a <= size_[0] && at_b <= size_[1] && size_[0] - at_a == size_[1] - at_b &&
           size_[0] - at_a <= common_->tail() && compositor_[0]->same_state(*compositor_[1]);
  }

  DiffOut& out_;
  std::uint64_t size_[2] = {0, 0};
  const CommonBytes* common_ = nullptr;
  const gifstream::Compositor* compositor_[2] = {nullptr, nullptr};
  FrameListing* frames_[2] = {nullptr, nullptr};
  std::mutex mutex_;
  std::condition_variable changed_;
  const gifstream::Frame* frame_[2] = {nullptr, nullptr};
  bool ended_[2] = {false, false};
  bool started_[2] = {false, false};
  static constexpr std::chrono::microseconds kAwake{200};
  std::atomic<std::uint64_t> meetings_ = 0;
  std::atomic<bool> ended_any_ = false;
  bool differ_ = false;
  bool parted_ = true;
};

// While both files' bytes agree, so do their canvases: the first walk composites them alone,
// and the second holds back every block until the one in which the files part, where it takes
// on what the first walk's compositor held before that block. The gates count the blocks as
// they begin, the same on both sides up to there; the first walk keeps its compositor's state
// from before each image begun until then, as it learns only later whether the files part in it.
class Handoff {
 public:
  Handoff(const CommonBytes& common, Lockstep& lockstep)
      : common_(common), lockstep_(lockstep), before_(gifstream::kBrowserProfile, no_frames_) {}
  // The first walk is over, whatever it told.
  void leader_gone() { gone_.store(true, std::memory_order_release); }

  class Gate final : public FrameGate {
   public:
    Gate(Handoff& handoff, gifstream::Compositor& compositor, bool leads)
        : h_(handoff), compositor_(compositor), leads_(leads) {}
    bool pass(const FrameListing& listing, Block block) override {
      if (done_) return true;
      return leads_ ? lead(listing, block) : follow(block);
    }

   private:
    bool lead(const FrameListing& listing, Block block) {
      const bool parted = block == Block::kFinish || h_.common_.parted_by(listing.offset());
      if (block == Block::kWithin || block == Block::kImageEnd) {
        if (parted) return part();  // before_ holds the state before this image
        if (block == Block::kImageEnd) image_open_ = false;
        return true;
      }
      // An image whose data never ended parts where the shorter file ends.
      if (parted && image_open_) return part();
      unit_ = begun_++;
      if (parted) {
        h_.before_.adopt(compositor_);
        return part();
      }
      h_.cleared_.store(unit_, std::memory_order_release);  // those before this one
      image_open_ = block == Block::kImage;
      if (image_open_) h_.before_.adopt(compositor_);
      return true;
    }
    bool part() {
      done_ = true;
      h_.lockstep_.parted();
      h_.cleared_.store(unit_, std::memory_order_release);
      h_.parting_.store(unit_, std::memory_order_release);
      return true;
    }
    bool follow(Block block) {
      if (block == Block::kWithin || block == Block::kImageEnd) return false;
      const std::uint64_t unit = begun_++;
      for (int spins = 0;; ++spins) {
        if (h_.parting_.load(std::memory_order_acquire) == unit) {
          compositor_.adopt(h_.before_);
          done_ = true;
          return true;
        }
        if (h_.cleared_.load(std::memory_order_acquire) > unit) return false;
        if (h_.gone_.load(std::memory_order_acquire)) {
          done_ = true;  // the run fails; what follows is never told
          return true;
        }
        pause(spins);
      }
    }

    Handoff& h_;
    gifstream::Compositor& compositor_;
    bool leads_;
    bool done_ = false;
    bool image_open_ = false;  // of the first walk: an image begun whose data have not ended
    std::uint64_t begun_ = 0, unit_ = 0;
  };

 private:
  class NoFrames final : public gifstream::FrameSink {
   public:
    bool frame(const gifstream::Frame&) override { return true; }
  };
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};

  const CommonBytes& common_;
  Lockstep& lockstep_;
  NoFrames no_frames_;
  gifstream::Compositor before_;  // fed no block: it only takes on the first walk's state
  std::atomic<std::uint64_t> cleared_ = 0, parting_ = kNone;
  std::atomic<bool> gone_ = false;
};

class ToLockstep final : public gifstream::FrameSink {
 public:
  ToLockstep(Lockstep& lockstep, int side) : lockstep_(lockstep), side_(side) {}
  bool frame(const gifstream::Frame& frame) override {
    lockstep_.frame(side_, frame);
    return true;
  }

 private:
  Lockstep& lockstep_;
  int side_;
};

// An image's record, and how the walk took the image.
struct ImageTaken {
  std::size_t block = 0;
  FrameListing::Taken taken = FrameListing::Taken::kSkipped;
};

class Collected final : public RecordSink {
 public:
  Collected(std::vector<BlockRecord>& blocks, std::vector<ImageTaken>& images,
            const FrameListing& frames, Lockstep& lockstep, int side)
      : blocks_(blocks), images_(images), frames_(frames), lockstep_(lockstep), side_(side) {}
  void block(const BlockRecord& record) override {
    if (record.kind == "image") images_.push_back({blocks_.size(), frames_.last_image()});
    blocks_.push_back(record);
    if (record.kind == "screen") lockstep_.started(side_);
  }

 private:
  std::vector<BlockRecord>& blocks_;
  std::vector<ImageTaken>& images_;
  const FrameListing& frames_;
  Lockstep& lockstep_;
  int side_;
};

struct Side {
  int fd = -1;
  std::vector<BlockRecord> blocks;
  std::vector<ImageTaken> images;
  Result result = kOk;
  int read_error = 0;
  std::uint64_t size = 0, hash = 0;
  bool out_of_memory = false;
  bool canvas_too_large = false;
  bool hashed = false;  // the hash of all its bytes is taken
};

bool is_regular(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

void walk_side(Side& side, Lockstep& lockstep, int which, Handoff* handoff) {
  try {
    cli::FdSource fd(side.fd);
    // Two regular files are compared byte for byte if all else is the same; others by the hash.
    HashingSource source(fd, side.hashed);
    ToLockstep frames_to(lockstep, which);
    gifstream::Compositor browser(gifstream::kBrowserProfile, frames_to);
    FrameListing frames(browser);
    lockstep.attach(which, browser, frames);
    std::optional<Handoff::Gate> gate;
    if (handoff != nullptr) {
      gate.emplace(*handoff, browser, which == 0);
      frames.set_gate(&*gate);
    }
    Collected collected(side.blocks, side.images, frames, lockstep, which);
    HashingCopy copy;
    BlockRecords records(collected, copy, false);
    frames.also_indices(&records.indices());
    TeeListing both(frames, records);
    Options options;
    options.read_to_end = true;
    WalkEnd end;
    side.result = inspect(source, both, &copy, options, "", &end);
    frames.finish();
    records.finish(end);
    source.read_to_end();
    side.read_error = fd.error();
    side.size = source.size();
    side.hash = source.hash();
    side.canvas_too_large = browser.state() == gifstream::CompositorState::kCanvasTooLarge;
  } catch (const std::bad_alloc&) {
    side.out_of_memory = true;
  }
  if (handoff != nullptr && which == 0) handoff->leader_gone();
  lockstep.end(which);
}

// The records of images that a walk did not decode, completed from the other's of the same
// bytes: those the second walk held back (the first walk's of the same number), and those after
// the walks met where both compositors held the same (each decoded every second one).
void fill_images(std::array<Side, 2>& sides) {
  using Taken = FrameListing::Taken;
  const std::vector<ImageTaken>&a = sides[0].images, &b = sides[1].images;
  const auto frame_of = [&](std::size_t side, const ImageTaken& image) -> std::string& {
    return sides[side].blocks[image.block].frame;
  };
  for (std::size_t t = 0; t < a.size() && t < b.size() && b[t].taken == Taken::kHeldBack; ++t)
    frame_of(1, b[t]) = frame_of(0, a[t]);
  const auto late = [](const std::vector<ImageTaken>& images) {
    std::vector<ImageTaken> after;
    for (const ImageTaken& image : images) {
      if (image.taken == Taken::kIndicesOnly || image.taken == Taken::kSkipped)
        after.push_back(image);
    }
    return after;
  };
  const std::vector<ImageTaken> late_a = late(a), late_b = late(b);
  if (late_a.size() != late_b.size()) return;  // the same bytes followed: never
  for (std::size_t t = 0; t < late_a.size(); ++t) {
    if (late_a[t].taken == Taken::kSkipped && late_b[t].taken == Taken::kIndicesOnly)
      frame_of(0, late_a[t]) = frame_of(1, late_b[t]);
    if (late_b[t].taken == Taken::kSkipped && late_a[t].taken == Taken::kIndicesOnly)
      frame_of(1, late_b[t]) = frame_of(0, late_a[t]);
  }
}

bool no_gif(Result result) {
  return result == kNotGif || result == kUnknownVersion || result == kHeaderShort ||
         result == kScreenDescriptorShort;
}

// Two regular files whose sizes and hashes agree, compared byte for byte.
bool same_bytes(int a, int b) {
  std::array<std::uint8_t, 64 * 1024> ba{}, bb{};
  for (off_t at = 0;;) {
    const ssize_t na = ::pread(a, ba.data(), ba.size(), at);
    const ssize_t nb = ::pread(b, bb.data(), bb.size(), at);
    if (na != nb || na < 0) return false;
    if (na == 0) return true;
    if (std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na)) != 0) return false;
    at += na;
  }
}

// What the block lists differ in, written; true when a field outside the frames differs.
bool write_block_changes(const std::vector<BlockRecord>& a, const std::vector<BlockRecord>& b,
                         DiffOut& out, bool& any) {
  bool not_pixels = false;
  std::vector<std::pair<std::size_t, std::size_t>> pairs = align_blocks(a, b);
  pairs.emplace_back(a.size(), b.size());
  std::size_t i = 0, j = 0;
  for (const auto& [pi, pj] : pairs) {
    // Between two equal blocks, those of one kind on both sides are paired in order.
    while (i < pi) {
      std::size_t k = j;
      while (k < pj && b[k].kind != a[i].kind) ++k;
      if (k == pj) {
        out.block_one(a[i], 0);
        not_pixels = not_pixels || !frame_kind(a[i].kind);
        ++i;
        any = true;
        continue;
      }
      for (; j < k; ++j) {
        out.block_one(b[j], 1);
        not_pixels = not_pixels || !frame_kind(b[j].kind);
      }
      out.block_changed(a[i], b[j]);
      not_pixels =
          not_pixels || a[i].meta != b[j].meta || a[i].cut != b[j].cut || a[i].frame == b[j].frame;
      ++i;
      ++j;
      any = true;
    }
    for (; j < pj; ++j) {
      out.block_one(b[j], 1);
      not_pixels = not_pixels || !frame_kind(b[j].kind);
      any = true;
    }
    i = pi + 1;
    j = pj + 1;
  }
  return not_pixels;
}

}  // namespace

int run_diff(const CommandLine& cl, gifstream::ByteSink& out, gifstream::ByteSink& err,
             Terminals terminals) {
  cli::Console console(out, err, false, terminals);
  const std::string& name_a = cl.names[0];
  const std::string& name_b = cl.names[1];
  if (cli::names_standard_input(name_a) && cli::names_standard_input(name_b)) {
    console.err("quessa: --diff reads standard input once: name one of the files\n");
    return kDiffUnreadable;
  }
  const cli::Input in_a = cli::open_input(name_a);
  if (in_a.interrupted) return kInterrupted;
  if (in_a.fd < 0) {
    console.err(cli::reason_line("Input GIF", console.shown(name_a), "opened", in_a.error));
    return kDiffUnreadable;
  }
  const cli::Input in_b = cli::open_input(name_b);
  if (in_b.interrupted || in_b.fd < 0) {
    if (!in_b.interrupted)
      console.err(cli::reason_line("Input GIF", console.shown(name_b), "opened", in_b.error));
    cli::close_input(in_a);
    return in_b.interrupted ? kInterrupted : kDiffUnreadable;
  }
  console.flush();
  int code = kDiffSame;
  try {
    std::array<Side, 2> sides;
    sides[0].fd = in_a.fd;
    sides[1].fd = in_b.fd;
    const bool regular = is_regular(in_a.fd) && is_regular(in_b.fd);
    for (Side& side : sides) side.hashed = !regular;
    textout::TextOut text(out);
    DiffOut found(text, cl.diff_json);
    Lockstep lockstep(found);
    CommonBytes common;
    std::optional<Handoff> handoff;
    {
      std::thread scan;
      struct stat sa {};
      struct stat sb {};
      if (regular && ::fstat(in_a.fd, &sa) == 0 && ::fstat(in_b.fd, &sb) == 0) {
        const auto size_a = static_cast<std::uint64_t>(sa.st_size);
        const auto size_b = static_cast<std::uint64_t>(sb.st_size);
        try {
          scan =
              std::thread([&, size_a, size_b] { common.scan(in_a.fd, in_b.fd, size_a, size_b); });
          lockstep.ends(size_a, size_b, &common);
          lockstep.hold_until_parted();
          handoff.emplace(common, lockstep);
        } catch (const std::system_error&) {
          // Without the scan the walks composite every frame: slower, the same.
        }
      }
      const auto end_scan = [&] {
        common.stop();
        if (scan.joinable()) scan.join();
      };
      std::thread second;
      try {
        second =
            std::thread([&] { walk_side(sides[1], lockstep, 1, handoff ? &*handoff : nullptr); });
      } catch (const std::system_error&) {
        end_scan();
        throw;
      }
      walk_side(sides[0], lockstep, 0, handoff ? &*handoff : nullptr);
      second.join();
      end_scan();
    }
    fill_images(sides);
    code = -1;
    for (std::size_t s = 0; s < sides.size(); ++s) {
      const std::string& name = cl.names[s];
      if (sides[s].out_of_memory) {
        console.err("quessa: out of memory\n");
        code = kOutOfMemory;
      } else if (sides[s].result == kInputReadFailed || sides[s].read_error != 0) {
        console.err(
            cli::reason_line("Input GIF", console.shown(name), "read", sides[s].read_error));
        code = kDiffUnreadable;
      } else if (no_gif(sides[s].result)) {
        console.err("quessa: " + console.shown(name) +
                    ": not a GIF file (no GIF87a or GIF89a Header and Logical Screen "
                    "Descriptor)\n");
        code = kDiffUnreadable;
      }
    }
    if (code < 0) {
      for (std::size_t s = 0; s < sides.size(); ++s) {
        if (sides[s].canvas_too_large)
          found.stopped(static_cast<int>(s),
                        "the canvas is beyond the pixel limit; its frames are not compared");
      }
      bool any_block = false;
      const bool not_pixels =
          write_block_changes(sides[0].blocks, sides[1].blocks, found, any_block);
      const bool same = !any_block && !lockstep.differ() && sides[0].size == sides[1].size &&
                        (regular ? same_bytes(in_a.fd, in_b.fd) : sides[0].hash == sides[1].hash);
      code = same                 ? kDiffSame
             : !lockstep.differ() ? kDiffNotPixels
             : not_pixels         ? kDiffBoth
                                  : kDiffFrames;
      found.result(code);
    }
    text.flush();
    // A reader that closed the pipe wanted no more; any other failure is told.
    if (out.error() != 0 && !out.closed_by_reader() && code <= kDiffBoth) {
      console.err(output_failed_line(out.error()));
      code = kListingFailed;
    }
  } catch (const std::bad_alloc&) {
    console.err("quessa: out of memory\n");
    code = kOutOfMemory;
  } catch (const std::system_error& e) {
    // No thread to walk the second file: nothing was compared, nor written.
    console.err("quessa: --diff cannot start the walk of the second file: " + e.code().message() +
                "\n");
    code = kDiffUnreadable;
  }
  cli::close_input(in_a);
  cli::close_input(in_b);
  if (cli::interrupted()) return kInterrupted;
  return code;
}

}  // namespace inspector
