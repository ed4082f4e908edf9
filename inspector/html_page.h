// The page of one GIF for a person: one self-contained HTML file with its summary, its frames as
// shown, its findings and a map of its blocks, in plain HTML; the page's script adds playing,
// the map's interaction and a hex view of the chosen block. Written as it goes, in sections, by
// the run that reads the file (html_run.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gifstream/streams.h"
#include "inspector/block_fields.h"
#include "textout/text_out.h"

namespace inspector {

// Frames after this many are drawn as thumbnails.
inline constexpr std::uint64_t kFullSizeFrames = 24;
// A frame is drawn full size when its canvas has at most this many pixels; a larger one is
// scaled down to fit within kMaxFrameSide.
inline constexpr std::uint64_t kMaxFullSizePixels = 2048 * 2048;
inline constexpr std::uint32_t kMaxFrameSide = 2048;
// The longer side of a thumbnail.
inline constexpr std::uint32_t kThumbnailSide = 160;
// The bars of the block map at most: past that, each bar stands for as many blocks in a row as
// keep the bars within it.
inline constexpr std::uint64_t kMaxMapBars = 4096;
// The findings listed at most; the counts give them all.
inline constexpr std::uint64_t kMaxListedFindings = 4096;
// The bytes of one block the hex view shows at most, and of all blocks together.
inline constexpr std::size_t kMaxHexBytes = 1024;
inline constexpr std::uint64_t kMaxPageHexBytes = std::uint64_t{4} << 20;

// Text for the page: & < > " ' as character references, and every control byte but tab and line
// feed as \xHH, so that no byte of it can end an element or an attribute value.
void put_html_text(textout::TextOut& out, std::string_view text);
// A JSON string for the page's data block: " \ and controls escaped, and < > & as \u escapes,
// so that no text can end the script element it stands in.
void put_script_string(textout::TextOut& out, std::string_view text);

// Bytes as base64, written to the page as they come; finish() writes the last group.
class Base64Sink final : public gifstream::ByteSink {
 public:
  explicit Base64Sink(textout::TextOut& out) : out_(out) {}
  bool write(std::span<const std::uint8_t> bytes) override;
  void finish();

 private:
  textout::TextOut& out_;
  std::uint8_t held_[3] = {};
  std::size_t used_ = 0;
};

// An RGBA picture.
struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};
// `rgba` (width x height) scaled down so that neither side is over `side` (at least 1 pixel
// each), each pixel the one nearest its centre; as it is when it fits.
void scale_to_fit(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                  std::uint32_t side, Picture& out);

struct PageSummary {
  std::string name;
  std::uint64_t size = 0;
  std::string version;
  std::optional<std::uint64_t> width, height;
  std::uint64_t images = 0;        // Image Descriptors
  std::uint64_t shown_frames = 0;  // under the browser profile
  std::uint64_t shown_time = 0;    // hundredths, under the browser profile
  std::string loop;                // "forever", "N times", "no loop extension"
  bool trailer = false;
  std::uint64_t errors = 0, warnings = 0, notes = 0;
  std::uint64_t result = 0;
  std::string result_meaning;
};

struct PageFrame {
  std::uint64_t number = 0;  // from 1
  std::uint32_t width = 0, height = 0;
  std::uint16_t delay = 0, shown_for = 0;
  unsigned disposal = 0;
  std::optional<std::uint8_t> transparent_index;
  bool partial = false;
  std::optional<std::uint64_t> image_block;  // the index of its image's block in the map
};

struct PageBlock {
  std::string kind;                     // "mixed" for a bar of blocks of several kinds
  std::uint64_t first = 0, blocks = 1;  // the index of its (first) block, and how many it holds
  std::uint64_t offset = 0, length = 0;
  bool cut = false;
  std::string about;  // its figures from the listing, in words
  // Of the findings that point into it: how many, and the most severe ("" for none).
  std::uint64_t findings = 0;
  std::string worst;
};

struct PageFinding {
  std::uint64_t offset = 0;
  std::string severity, check, message;
  std::optional<std::uint64_t> block;  // index in the map; none when the map has no bars
};

class HtmlPage {
 public:
  // The bytes of the marks beside the map at most: past that, a finding is marked on its bar
  // alone.
  static constexpr std::size_t kMaxMarks = std::size_t{1} << 20;

  explicit HtmlPage(textout::TextOut& out) : out_(out) {}

  void begin(const PageSummary& summary);
  // `frames`: those the section will hold; `why_none`: why no picture is drawn ("" when they
  // are), said once.
  void begin_frames(std::uint64_t frames, std::string_view why_none);
  // A frame: begin_frame, its picture (if drawn), its caption, how other profiles show it,
  // end_frame.
  void begin_frame(const PageFrame& f);
  // A picture as PNG data; false when the PNG could not be made (the image is then broken).
  bool picture(const Picture& p, std::string_view alt, bool thumbnail) {
    return picture(p.rgba, p.width, p.height, alt, thumbnail);
  }
  bool picture(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
               std::string_view alt, bool thumbnail);
  void frame_caption(const PageFrame& f, std::string_view picture_note);
  // p: as the profile shows the frame, null when it does not show it.
  void other_view(std::string_view profile, std::string_view decoder, const Picture* p,
                  bool thumbnail);
  void end_frame();
  void end_frames(std::string_view note);
  void begin_findings(std::uint64_t count);
  void finding(const PageFinding& f);
  // unlisted: the findings past kMaxListedFindings, not listed.
  void end_findings(std::uint64_t unlisted);
  // per_bar: the blocks each bar stands for (kMaxMapBars).
  void begin_map(std::uint64_t size, std::uint64_t blocks, std::uint64_t per_bar);
  void block(std::uint64_t index, const PageBlock& b);
  void end_map();
  // The data of the hex view: each block's first bytes and their fields, in map order.
  void begin_data();
  void block_data(const PageBlock& b, std::span<const std::uint8_t> bytes,
                  const std::vector<BlockField>& fields);
  void end();

 private:
  void put_number(std::uint64_t v);

  textout::TextOut& out_;
  std::uint64_t size_ = 0;
  std::string marks_;
  bool first_data_ = true;
};

}  // namespace inspector
