#include "inspector/checker.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "gifstream/blocks.h"
#include "gifstream/profile_rules.h"
#include "gifstream/reader.h"
#include "inspector/check_compare.h"
#include "inspector/finding_text.h"
#include "inspector/listing.h"
#include "inspector/raster_check.h"

namespace inspector {
namespace {

using gifstream::field;

// The NETSCAPE2.0 buffering sub-block, which may stand where the loop sub-block does.
constexpr std::uint8_t kBufferingSubBlockId = 2;
constexpr std::uint8_t kBufferingSubBlockSize = 5;

// Returns true so that explain_walk_end() can return the call itself. This form is for parts at a
// fixed place in the file; explain_cut_at() takes the place from end.block_offset.
bool explain_cut(std::string_view what, std::uint64_t offset, const WalkEnd& end, Finding& finding,
                 std::string& message) {
  Text(message) << "the file ends at byte " << end.end_offset << " inside " << what;
  finding = make_finding("truncated", offset, message);
  return true;
}

bool explain_cut_at(std::string_view what, const WalkEnd& end, Finding& finding,
                    std::string& message, std::string_view after = {}) {
  Text(message) << "the file ends at byte " << end.end_offset << " inside " << what
                << " that begins at byte " << end.block_offset << after;
  finding = make_finding("truncated", end.block_offset, message);
  return true;
}

// Hands findings on in the order of their offsets. Some are told after later ones (a block's
// cut once its end is seen, a graphic control block's faults once the image it governs): a
// finding beyond the horizon, the first byte at which one may still be told, is held until the
// horizon passes it. At most kHeld are held, with their messages; a file that has more pending
// hands them on early.
class InOrder final : public FindingSink {
 public:
  static constexpr std::size_t kHeld = 256;
  explicit InOrder(FindingSink& sink) : sink_(sink) {}

  void finding(const Finding& f) override {
    if (f.offset <= horizon_) {  // all that is held lies beyond the horizon
      sink_.finding(f);
      return;
    }
    if (count_ == kHeld) release_all();
    // After every held one at its offset or before it, so that ties keep the order told.
    std::size_t at = count_;
    while (at > 0 && held_[order_[at - 1]].offset > f.offset) --at;
    const std::size_t slot = order_[count_];  // a free slot
    Held& h = held_[slot];
    h.offset = f.offset;
    h.severity = f.severity;
    h.name = f.name;
    h.message.assign(f.message);
    std::copy_backward(order_.begin() + static_cast<std::ptrdiff_t>(at),
                       order_.begin() + static_cast<std::ptrdiff_t>(count_),
                       order_.begin() + static_cast<std::ptrdiff_t>(count_ + 1));
    order_[at] = slot;
    ++count_;
  }
  // The horizon stays where it is until release_all(): a finding that only the end of the file
  // can tell may come before those of the blocks from here on.
  void hold() { holding_ = true; }
  void resume() { holding_ = false; }
  void release_all() {
    holding_ = false;
    release(UINT64_MAX);
  }
  // Nothing before `horizon` can be told any more: hands on what is held up to it.
  void release(std::uint64_t horizon) {
    if (!holding_) horizon_ = std::max(horizon_, horizon);
    std::size_t n = 0;
    for (; n < count_ && held_[order_[n]].offset <= horizon_; ++n) {
      const Held& h = held_[order_[n]];
      sink_.finding(
          {.offset = h.offset, .severity = h.severity, .name = h.name, .message = h.message});
    }
    std::rotate(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(n),
                order_.begin() + static_cast<std::ptrdiff_t>(count_));
    count_ -= n;
  }

 private:
  struct Held {
    std::uint64_t offset = 0;
    Severity severity = Severity::kError;
    std::string_view name;  // from kChecks
    std::string message;
  };
  FindingSink& sink_;
  std::uint64_t horizon_ = 0;
  bool holding_ = false;
  std::array<Held, kHeld> held_;
  // Slots by offset: the first count_ are held, the rest free.
  std::array<std::size_t, kHeld> order_ = [] {
    std::array<std::size_t, kHeld> o{};
    for (std::size_t i = 0; i < kHeld; ++i) o[i] = i;
    return o;
  }();
  std::size_t count_ = 0;
};

// Runs beside the walk as its listing; offsets come from offset() (see Listing).
class Checker final : public DiscardedListing {
 public:
  Checker(FindingSink& sink, std::string& message)
      : sink_(sink), text_(message), raster_(sink_, message) {}

  void set_version_87a(bool v) { version_87a_ = v; }
  void decode_ahead(RasterAhead* ahead) { raster_.decode_ahead(ahead); }
  // Made by a walk that inspect() runs; check_stream() sets the version itself.
  void signature(const gifstream::Header& header, std::string_view) override {
    set_version_87a(header.is_version_87a());
  }

  void logical_screen(const gifstream::LogicalScreenDescriptor& screen) override {
    screen_ = screen;
    if (field(screen.packed, gifstream::kGlobalColorTableFlag)) {
      global_entries_ =
          gifstream::color_table_entries(field(screen.packed, gifstream::kGlobalColorTableSize));
      global_missing_ = true;
    }
    mark_ = offset();
    if (screen.width == 0 || screen.height == 0) {
      Text(text_) << "the logical screen is " << screen.width << " x " << screen.height;
      report("empty-screen", gifstream::Header::kSize);
    }
    if (global_entries_ != 0 && screen.background_color_index >= global_entries_) {
      Text(text_) << "the background index " << screen.background_color_index << " lies beyond the "
                  << global_entries_ << " entries of the Global Color Table";
      report("background-index", gifstream::Header::kSize + 5);
    }
    settle(mark_);
  }
  void global_color_table(std::span<const std::uint8_t> entries) override {
    const std::uint64_t at = mark_;  // a partial last entry is consumed, and not handed on
    mark_ = offset();
    global_missing_ = false;
    const std::size_t got = entries.size() / gifstream::kColorEntrySize;
    if (got < global_entries_) {
      cut_table("the Global Color Table", at, got, global_entries_);
      global_entries_ = got;
    }
    has_global_ = true;
    if (const std::size_t b = screen_.background_color_index; b < got) {
      const auto* e = entries.data() + b * gifstream::kColorEntrySize;
      background_ = std::array<std::uint8_t, 3>{e[0], e[1], e[2]};
    }
    settle(mark_);
  }

  void image_start() override {
    image_offset_ = offset();
    settle(image_offset_);
  }
  void image_descriptor(const gifstream::ImageDescriptor& image) override {
    image_ = image;
    ++frames_;
    facts_ = {};
    facts_.image = image;
    delay_ = 0;
    if (pending_control_) {  // as the compositor takes it: the last whole one before the image
      facts_.disposal = field(pending_control_->packed, gifstream::kDisposalMethod);
      facts_.transparent = field(pending_control_->packed, gifstream::kTransparentColorFlag) != 0;
      delay_ = pending_control_->delay_time;
      pending_control_.reset();
    }
    composited_ = false;
    described_ = true;
    local_entries_ = 0;
    if (field(image.packed, gifstream::kLocalColorTableFlag)) {
      local_entries_ =
          gifstream::color_table_entries(field(image.packed, gifstream::kLocalColorTableSize));
    }
    // The graphic control block's findings first: it comes before the image.
    const std::size_t in_use = table_in_use();
    if (control_ && control_->fields) {
      const auto& gce = *control_;
      if (field(gce.unit.packed, gifstream::kTransparentColorFlag) && in_use != 0 &&
          gce.unit.transparent_color_index >= in_use) {
        Text(text_) << "the transparent index " << gce.unit.transparent_color_index
                    << " lies beyond the " << in_use << " entries of the color table in use";
        report("transparent-index", gce.offset);
      }
      if (gce.unit.delay_time <= 1 && (frames_ > 1 || loops_ > 0)) {
        Text(text_) << "a frame delay of " << gce.unit.delay_time
                    << " hundredths of a second; browsers show the frame for 10";
        report("short-delay", gce.offset + 4);
      }
    }
    control_.reset();
    settle(image_offset_);
    if (image.width == 0 || image.height == 0) {
      Text(text_) << "the image is " << image.width << " x " << image.height;
      report("empty-image", image_offset_);
    } else if (screen_.width != 0 && screen_.height != 0 &&
               (image.left + image.width > screen_.width ||
                image.top + image.height > screen_.height)) {
      Text(text_) << "the image of " << image.width << " x " << image.height << " at ("
                  << image.left << ", " << image.top << ") reaches outside the logical screen of "
                  << screen_.width << " x " << screen_.height;
      report("outside-screen", image_offset_);
    }
    if (in_use == 0) {
      Text(text_) << "the image has neither a Local nor a Global Color Table";
      report("no-color-table", image_offset_);
    }
  }
  void local_color_table(const gifstream::ImageDescriptor&,
                         std::span<const std::uint8_t> entries) override {
    const std::size_t got = entries.size() / gifstream::kColorEntrySize;
    if (got < local_entries_) {
      cut_table("the Local Color Table", image_offset_ + gifstream::ImageDescriptor::kSize, got,
                local_entries_);
      local_entries_ = got;
    }
  }
  void lzw_code_size(std::uint8_t code_size) override {
    if (code_size == 1) {
      Text(text_) << "the LZW minimum code size is 1, whose codes decoders do not read alike: "
                     "the image data are not checked";
      report("code-size", offset() - 1);
    } else if (code_size < gifstream::kLzwMinCodeSizeLow ||
               code_size > gifstream::kLzwMinCodeSizeHigh) {
      Text(text_) << "the LZW minimum code size is " << code_size << ", outside 2 to 8";
      report("code-size", offset() - 1);
    }
    raster_.begin(code_size, std::uint64_t{image_.width} * image_.height, table_in_use(), offset());
    composited_ = true;
    described_ = false;
  }
  void raster_sub_block(std::span<const std::uint8_t> sub_block) override {
    raster_.data(sub_block.subspan(1), offset() - sub_block.size() + 1);
  }
  void raster_cut(std::span<const std::uint8_t> bytes) override {
    raster_.cut(bytes.subspan(1), offset() - bytes.size() + 1);
  }
  void raster_end(bool terminated) override {
    mark_ = offset();
    raster_.end(terminated);
    if (!terminated) cut_chain("the image data of the image", image_offset_);
    frame_over();
    settle(mark_);
  }

  void graphic_control(const gifstream::GraphicControlExtension& unit) override {
    const std::uint64_t at = mark_;
    extension(at);
    if (unit.block_size != gifstream::kGraphicControlBlockSize) {
      wrong_block_size("Graphic Control Extension", unit.block_size,
                       gifstream::kGraphicControlBlockSize, at + 2);
    }
    another_control(at);
    pending_control_ = unit;
    const unsigned disposal = field(unit.packed, gifstream::kDisposalMethod);
    if (disposal >= 4) {
      Text(text_) << "disposal method " << disposal << " is undefined";
      report("disposal", at + 3);
    }
    control_ = Control{unit, at, true};
    mark_ = offset();
  }
  void short_head(std::span<const std::uint8_t> head) override {
    const std::uint64_t at = mark_;
    const std::uint8_t label = head[1], block_size = head[2];
    switch (label) {
      case gifstream::kGraphicControlLabel:
        extension(at);
        short_block_size("Graphic Control Extension", block_size,
                         gifstream::kGraphicControlBlockSize, at);
        another_control(at);
        control_ = Control{{}, at, false};
        break;
      case gifstream::kPlainTextLabel:
        extension(at);
        short_block_size("Plain Text Extension", block_size, gifstream::kPlainTextBlockSize, at);
        control_.reset();
        settle(at);
        break;
      default:
        application_head(label, block_size);
    }
    mark_ = offset();
  }
  void another_control(std::uint64_t at) {
    if (control_) {
      Text(text_) << "a second Graphic Control Extension before one image; the first is at byte "
                  << control_->offset;
      report("graphic-control-twice", at);
    }
  }
  void comment_head() override { extension(mark_); }
  void plain_text_head(const gifstream::PlainTextExtensionHead& head) override {
    const std::uint64_t at = mark_;
    extension(at);
    if (head.block_size != gifstream::kPlainTextBlockSize) {
      wrong_block_size("Plain Text Extension", head.block_size, gifstream::kPlainTextBlockSize,
                       at + 2);
    }
    control_.reset();  // a graphic control block governs the text as it would an image
    settle(at);
  }
  void netscape_head(const gifstream::ApplicationExtensionHead& head) override {
    application_head(head.label, head.block_size);
  }
  void loop_sub_block(const gifstream::LoopSubBlock& loop) override {
    const std::uint64_t at = offset() - loop.size - 1u;
    // Before the first image some decoders take the next sub-block as the loop sub-block even
    // when it is the terminator, and read on; after it they agree, and it is malformed alone.
    if (loop.size == 0 && frames_ == 0) {
      Text(text_) << "the looping Application Extension before the first image ends where its "
                     "loop sub-block should be; some decoders end it there, others read on to "
                     "the next Block Terminator";
      report("ambiguous-end", at);
      return;
    }
    if (loop.id == kBufferingSubBlockId && loop.size == kBufferingSubBlockSize) return;
    if (loop.size != gifstream::kLoopSubBlockSize || loop.id != gifstream::kLoopSubBlockId) {
      Text(text_) << "the loop sub-block holds " << loop.size << " data bytes and id " << loop.id
                  << ", not 3 bytes and id 1";
      report("loop-malformed", at);
    }
    if (loop.id != gifstream::kLoopSubBlockId) return;
    if (loops_++ > 0) {
      Text(text_) << "a second loop extension; the first is at byte " << first_loop_;
      report("loop-twice", extension_offset_);
    } else {
      first_loop_ = extension_offset_;
    }
  }
  void other_application_head(const gifstream::ApplicationExtensionHead& head) override {
    application_head(head.label, head.block_size);
  }
  void extension_end(bool terminated) override {
    mark_ = offset();
    if (!terminated) cut_chain("the sub-blocks of the extension", extension_offset_);
    settle(mark_);
  }

  void unknown_block(std::uint8_t introducer) override {
    settle(offset());
    unknown_ = true;
    (Text(text_) << "byte ").hex(introducer) << " begins no block";
    report("unknown-block", offset());
  }
  void end_of_stream(std::uint64_t at, bool trailer) override {
    end_seen_ = true;
    trailer_ = trailer;
    end_at_ = at;
  }
  void rest_of_input(std::uint64_t at, std::span<const std::uint8_t> bytes) override {
    if (!after_trailer_ && !unknown_) after_trailer_ = at;
    rest_bytes_ += bytes.size();
  }

  // The walk is over, with `result`: what only its end can tell. `again` reads the input once
  // more, for the comparison of the decoders' pixels.
  void finish(Result result, const WalkEnd& end, const ReadAgain& again) {
    if (result == kHeaderShort || result == kNotGif || result == kUnknownVersion) {
      // The walk read no block: what it handed on after the Header follows no Trailer.
      Finding f;
      if (explain_walk_end(result, end, f, text_)) sink_.finding(f);
      sink_.release_all();
      return;
    }
    if (described_) frame_over(0, -1);
    decoders_differ(again);
    if (global_missing_ && end_seen_) {  // the walk went on to the end, which was there
      cut_table("the Global Color Table", end_at_, 0, global_entries_);
    } else if (result == kCutInsideBlock && !cut_) {
      Finding f;
      if (explain_walk_end(result, end, f, text_)) sink_.finding(f);  // a graphic control chain
      cut_ = true;
    }
    const bool clean_end = end_seen_ && !cut_;
    if (control_ && clean_end) {
      Text(text_) << "a Graphic Control Extension with no image after it";
      report("graphic-control-unused", control_->offset);
    }
    if (clean_end && frames_ == 0) {
      Text(text_) << "the file holds no image";
      report("no-image", end_at_);
    }
    if (clean_end && !trailer_) {
      Text(text_) << "the file ends at byte " << end_at_ << " with no Trailer";
      report("no-trailer", end_at_);
    }
    if (after_trailer_) {
      Text(text_) << rest_bytes_ << (rest_bytes_ == 1 ? " byte follows" : " bytes follow")
                  << " the Trailer";
      report("after-trailer", *after_trailer_);
    }
    if (!end_seen_ && !cut_ && result != kOk && result != kUnknownBlock) {
      Finding f;
      if (explain_walk_end(result, end, f, text_)) sink_.finding(f);
    }
    sink_.release_all();
  }

  void report(std::string_view name, std::uint64_t at) {
    // What a failed read cut short is no finding: the run tells of the read instead.
    if (input_ != nullptr && input_->failed()) return;
    sink_.finding(make_finding(name, at, text_));
  }
  void watch(const Reader* input) { input_ = input; }
  // The findings held back, when the walk cannot finish (a read error).
  void flush() { sink_.release_all(); }

 private:
  struct Control {
    gifstream::GraphicControlExtension unit;
    std::uint64_t offset;
    bool fields;  // the Block Size leaves room for them
  };

  // An image's data are over: how the profiles show its frame, told at the first frame where
  // they part ways. Frame counts and times need no pixels; where some frame's pixels may differ
  // (SwitchScan), the findings from here on are held, and the end of the walk composites.
  void frame_over() {
    if (composited_) frame_over(raster_.pixels_given(), raster_.max_index());
  }
  // An image whose data the input cut off before they began gives no pixel.
  void frame_over(std::uint64_t pixels_given, int max_index) {
    composited_ = false;
    facts_.entries = table_in_use();
    facts_.max_index = max_index;
    facts_.partial =
        gifstream::frame_partial(pixels_given, std::uint64_t{image_.width} * image_.height);
    if (composited_frames_ == 0) shown_.screen({screen_.width, screen_.height});
    shown_.frame(facts_, delay_);
    const std::uint64_t frame = ++composited_frames_;
    const std::size_t profiles = shown_.profiles().size();
    std::size_t showing = 0;
    for (std::size_t p = 0; p < profiles; ++p)
      if (shown_.shown(p)) ++showing;
    if (frame == 2 && showing != 0 && still_candidate()) {
      // A second frame: the first one's time matters after all, and is told at its image.
      text_ = candidate_->text;
      report("decoders-differ", image_offset_);
      differ_told_ = true;
      sink_.resume();
    }
    if (differ_told_ || candidate_) return;
    if (frame == 1) scan_.screen(screen_, has_global_, global_entries_);
    if (!pixels_from_ && scan_.frame(facts_)) {
      pixels_from_ = frame;
      sink_.hold();
    }
    if (showing != 0 && showing != profiles) {
      candidate_ = Candidate{frame, image_offset_, true, {}};  // told with the counts at the end
      sink_.hold();
      return;
    }
    if (showing == 0 || !times_differ(shown_)) return;
    times_differ(text_, frame, shown_);
    // A still image's time does not matter: the first frame's is told once a second one comes.
    if (frame == 1 || (pixels_from_ && *pixels_from_ < frame)) {
      if (frame != 1) sink_.hold();
      candidate_ = Candidate{frame, image_offset_, false, text_};
      return;
    }
    report("decoders-differ", image_offset_);
    differ_told_ = true;
    sink_.resume();
  }
  // The end of the walk: the first difference found, if no frame before it may differ in its
  // pixels; else the pixels are composited, from a second reading.
  void decoders_differ(const ReadAgain& again) {
    if (differ_told_) return;
    differ_told_ = true;
    if (still_candidate()) candidate_.reset();
    const std::uint64_t last = candidate_ ? candidate_->frame - 1 : UINT64_MAX;
    if (pixels_from_ && *pixels_from_ <= last && again) {
      gifstream::ByteSource* input = again();
      std::uint64_t at = 0;
      if (input != nullptr && pixels_differ(*input, last, background_, text_, at)) {
        report("decoders-differ", at);
        return;
      }
    }
    if (!candidate_) return;
    if (candidate_->count) {
      frames_differ(text_, shown_);
    } else {
      text_ = candidate_->text;
    }
    report("decoders-differ", candidate_->offset);
  }

  // The time of a first frame, to be told if a second one is shown.
  bool still_candidate() const {
    return candidate_ && !candidate_->count && candidate_->frame == 1;
  }

  std::size_t table_in_use() const {
    return field(image_.packed, gifstream::kLocalColorTableFlag) ? local_entries_ : global_entries_;
  }
  // Nothing before `at` is told any more, but for a graphic control block that still waits
  // for its image: called where a block begins, and where its last sub-block ends.
  void settle(std::uint64_t at) { sink_.release(control_ ? control_->offset : at); }
  // Every extension: only GIF89a knows them.
  void extension(std::uint64_t at) {
    settle(at);
    extension_offset_ = at;
    if (version_87a_ && !version_reported_) {
      version_reported_ = true;
      Text(text_) << "an extension in a file that says version 87a; extensions came with 89a";
      report("version-mismatch", at);
    }
  }
  // An application extension, or one of a label the walker reads as one, whole or short.
  void application_head(std::uint8_t label, std::uint8_t block_size) {
    const std::uint64_t at = mark_;
    extension(at);
    if (label == gifstream::kApplicationExtensionLabel) {
      if (block_size != gifstream::kApplicationBlockSize) {
        short_block_size("Application Extension", block_size, gifstream::kApplicationBlockSize, at);
      }
      return;
    }
    (Text(text_) << "an extension of label ").hex(label)
        << ", which decoders do not know and pass over";
    report("unknown-extension", at);
    if (block_size == 0) short_block_size("extension", 0, 0, at);
  }
  void wrong_block_size(std::string_view block, unsigned got, unsigned want, std::uint64_t at) {
    Text(text_) << "the Block Size of the " << block << " is " << got << ", not " << want;
    report("block-size", at);
  }
  // A Block Size other than `want` in the head of the extension at `at`. A Block Size of 0
  // makes the head a Block Terminator, after which decoders part ways.
  void short_block_size(std::string_view block, unsigned got, unsigned want, std::uint64_t at) {
    if (got != 0) {
      wrong_block_size(block, got, want, at + 2);
      return;
    }
    Text(text_) << "the Block Size of the " << block
                << " is 0: some decoders end it there, others read on to the next Block "
                   "Terminator";
    report("ambiguous-end", at + 2);
  }
  void cut_table(std::string_view table, std::uint64_t at, std::size_t got, std::size_t want) {
    cut_ = true;
    Text(text_) << "the file ends at byte " << offset() << " inside " << table << ", after " << got
                << " of its " << want << " entries";
    report("truncated", at);
  }
  void cut_chain(std::string_view what, std::uint64_t block) {
    cut_ = true;
    Text(text_) << "the file ends at byte " << offset() << " inside " << what
                << " that begins at byte " << block;
    report("truncated", block);
  }

  InOrder sink_;
  std::string& text_;
  const Reader* input_ = nullptr;
  RasterCheck raster_;
  bool version_87a_ = false, version_reported_ = false;
  gifstream::LogicalScreenDescriptor screen_;
  std::size_t global_entries_ = 0, local_entries_ = 0;
  gifstream::ImageDescriptor image_;
  std::uint64_t image_offset_ = 0, extension_offset_ = 0, first_loop_ = 0;
  std::uint64_t frames_ = 0, loops_ = 0;
  std::optional<Control> control_;
  bool global_missing_ = false;  // declared, and not one entry read yet
  bool cut_ = false, unknown_ = false;
  std::uint64_t mark_ = 0;  // where the last block ended: the next one begins there
  bool end_seen_ = false, trailer_ = false;
  std::uint64_t end_at_ = 0;
  std::optional<std::uint64_t> after_trailer_;
  std::uint64_t rest_bytes_ = 0;

  // How the profiles show the frames.
  struct Candidate {
    std::uint64_t frame, offset;
    bool count;        // the frames shown differ, from this one on; else its time
    std::string text;  // for a time
  };
  bool has_global_ = false;
  std::optional<std::array<std::uint8_t, 3>> background_;
  std::optional<gifstream::GraphicControlExtension> pending_control_;
  gifstream::ImageFacts facts_;
  std::uint16_t delay_ = 0;
  bool composited_ = false;  // the image's code size was read: the compositor draws it
  bool described_ = false;   // an image descriptor was read, its data have not begun
  std::uint64_t composited_frames_ = 0;
  gifstream::ShownFrames shown_;
  gifstream::SwitchScan scan_;
  std::optional<std::uint64_t> pixels_from_;  // the first frame whose pixels may differ
  std::optional<Candidate> candidate_;        // the first frame whose count or time differs
  bool differ_told_ = false;                  // or nothing more to tell
};

}  // namespace

// When it returns false, `finding` and `message` are left as they were. For a wrong signature or
// version, end.header must hold the bytes that were read.
bool explain_walk_end(Result result, const WalkEnd& end, Finding& finding, std::string& message) {
  const std::span<const std::uint8_t> header(end.header);
  switch (result) {
    case kOk:
      if (end.trailer) return false;
      Text(message) << "the file ends at byte " << end.end_offset << " with no Trailer";
      finding = make_finding("no-trailer", end.end_offset, message);
      return true;
    case kCutInsideBlock:
      return explain_cut_at("the block", end, finding, message);
    case kHeaderShort:
      return explain_cut("the Header", 0, end, finding, message);
    case kNotGif:
      (Text(message) << "the file begins with ").quoted(header.first(3))
          << ", not with the signature \"GIF\"";
      finding = make_finding("not-gif", 0, message);
      return true;
    case kUnknownVersion:
      // The version is bytes 3 to 5, right after the signature, so the finding stands at 3.
      Text(message).quoted(header.subspan(3)) << " is neither version 87a nor 89a";
      finding = make_finding("unknown-version", 3, message);
      return true;
    case kScreenDescriptorShort:
      return explain_cut("the Logical Screen Descriptor", gifstream::Header::kSize, end, finding,
                         message);
    case kGlobalColorTableEmpty:
      return explain_cut("the Global Color Table",
                         gifstream::Header::kSize + gifstream::LogicalScreenDescriptor::kSize, end,
                         finding, message);
    case kImageDescriptorShort:
      return explain_cut_at("the Image Descriptor", end, finding, message);
    // Both results mean that the file stops between the Image Descriptor and the code size byte,
    // so one text serves.
    case kLocalColorTableEmpty:
    case kCodeSizeMissing:
      return explain_cut_at("the image", end, finding, message,
                            ", before its LZW minimum code size");
    case kExtensionLabelMissing:
      return explain_cut_at("the extension", end, finding, message, ", before its label");
    case kApplicationHeadShort:
      return explain_cut_at("the head of the extension", end, finding, message);
    case kGraphicControlShort:
      return explain_cut_at("the Graphic Control Extension", end, finding, message);
    case kTextExtensionShort:
      return explain_cut_at("the head of the Plain Text Extension", end, finding, message);
    case kUnknownBlock:
      (Text(message) << "byte ").hex(static_cast<std::uint8_t>(end.unknown_byte))
          << " begins no block";
      finding = make_finding("unknown-block", end.block_offset, message);
      return true;
    default:
      return false;
  }
}

}  // namespace inspector

namespace inspector {

Result check_stream(gifstream::ByteSource& input, FindingSink& sink, const ReadAgain& again,
                    RasterAhead* ahead) {
  std::string message;
  message.reserve(256);
  Checker checker(sink, message);
  checker.decode_ahead(ahead);
  Reader in(input);
  checker.attach(&in);
  checker.watch(&in);
  RunState run{Options{.read_to_end = true}, CopyStream(nullptr)};
  WalkEnd end;
  // Another version is not read as a GIF, as the walk and the JSON listing have it.
  Result result = header_result(gifstream::read_header(in, end.header));
  if (result == kOk) {
    checker.set_version_87a(gifstream::Header::decode(end.header).is_version_87a());
    result = walk_after_header(in, checker, run);
  }
  if (in.failed()) {
    checker.flush();
    checker.attach(nullptr);
    return kInputReadFailed;
  }
  end.block_offset = run.block_offset;
  end.end_offset = in.position();
  checker.finish(result, end, again);
  checker.attach(nullptr);
  return kOk;
}

struct WalkChecker::Parts {
  explicit Parts(FindingSink& s) : checker(s, message) {}
  std::string message;
  Checker checker;
};

WalkChecker::WalkChecker(FindingSink& sink) : parts_(std::make_unique<Parts>(sink)) {
  parts_->message.reserve(256);
}
// Defaulted here because Parts is incomplete in the header, and unique_ptr needs the full type to
// delete it.
WalkChecker::~WalkChecker() = default;

Listing& WalkChecker::listing() { return parts_->checker; }

void WalkChecker::finish(Result result, const WalkEnd& end, const ReadAgain& again) {
  parts_->checker.finish(result, end, again);
}

}  // namespace inspector

namespace inspector {

std::string walk_end_line(std::string_view shown_name, Result result, const WalkEnd& end) {
  Finding finding;
  std::string message;
  if (!explain_walk_end(result, end, finding, message)) return {};
  gifstream::MemorySink line;
  {
    textout::TextOut text(line);
    put_finding(text, shown_name, finding);
  }
  return std::string(line.bytes().begin(), line.bytes().end());
}

}  // namespace inspector
