// The listing for programs: JSON Lines, one object per block in file order, the objects of a
// file tiling it from offset 0 to its size, then one summary object per file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gifstream/blocks.h"
#include "gifstream/lzw_decoder.h"
#include "gifstream/profile_rules.h"
#include "inspector/findings.h"
#include "inspector/listing.h"
#include "inspector/results.h"
#include "textout/json_text.h"
#include "textout/text_out.h"

namespace inspector {

// The summary's "schema_version": raised when a key of the listing goes away or changes its
// meaning or type; new keys leave it as it is.
inline constexpr unsigned kJsonSchemaVersion = 1;

// What the listing holds of a block until it can write it, and of a file until its summary.
namespace json_parts {

// An image is written once its data have ended: its object gives their figures.
struct Image {
  std::uint64_t start = 0, descriptor_end = 0, table_end = 0;
  std::optional<gifstream::ImageDescriptor> descriptor;
  bool table_declared = false;
  std::size_t table_declared_bytes = 0;
  std::size_t table_entries = 0;
  std::optional<std::uint8_t> code_size;
  std::uint64_t data_length = 0, sub_blocks = 0;
  std::uint64_t frame = 0;
  // Its data are over: what each profile shows it for (see gifstream::ShownFrames), by profile;
  // null for a profile that does not show it.
  bool composited = false;
  std::array<std::optional<std::uint16_t>, gifstream::kMaxProfiles> shown_for{};
};
// An application or other extension is written at its end, with its sub-block figures.
struct Application {
  std::uint64_t start = 0;
  std::uint8_t label = 0, block_size = 0;
  std::optional<gifstream::ApplicationExtensionHead> head;  // none for a short head
  bool looping = false;
  std::optional<std::uint16_t> loop_count;
  std::uint64_t data_length = 0, sub_blocks = 0;
};

// A graphic control extension is written once the walk goes on: a chain the input cuts
// short is told by the result, which comes after the call.
struct GraphicControl {
  std::uint64_t start = 0, end = 0;
  std::uint8_t block_size = 0;
  std::optional<gifstream::GraphicControlExtension> unit;  // none for a short head
};

// What one file's walk has seen, reset by begin_file().
struct FileState {
  std::string file;           // the name as a JSON string, and its _hex twin if it has one
  std::uint64_t cursor = 0;   // where the next object begins
  std::uint64_t written = 0;  // where the last object written ends
  bool checking = false;
  FindingCounts found;  // of every severity, those not shown too
  std::uint64_t object_start = 0;

  std::optional<Image> image;
  std::optional<Application> application;
  std::optional<GraphicControl> graphic_control;
  std::optional<std::uint64_t> unexpected_start;
  std::optional<std::uint8_t> cut_label;

  bool global_table_declared = false;
  std::size_t global_table_bytes = 0;
  bool global_table_listed = false;

  // The summary's figures.
  std::optional<gifstream::Header> header;
  std::optional<gifstream::LogicalScreenDescriptor> screen;
  std::uint64_t frames = 0;
  std::uint64_t duration = 0;
  std::optional<std::uint16_t> pending_delay;  // of the graphic control before the next image
  // The last whole one before it, as the compositor takes it.
  std::optional<gifstream::GraphicControlExtension> shown_control;
  gifstream::ShownFrames shown;
  bool shown_any = false;  // an image was fed to `shown`
  std::optional<std::uint16_t> loop_count;
  bool trailer = false;
};

}  // namespace json_parts

// Walked with Options::read_to_end and no strip option, so that every byte reaches it. Holds
// at most one image, one extension and a bounded number of findings at a time: constant
// memory at any file size. Text is written as it comes (textout/json_text.h).
//
// As a FindingSink it writes each finding as an object of its own, after the object of the block
// its offset lies in (so held back while that block is), or at once when that was written.
class JsonListing final : public Listing, public FindingSink {
 public:
  // Findings held back at most; past that they are written as soon as no object is open.
  static constexpr std::size_t kMaxHeldFindings = 4096;

  explicit JsonListing(textout::TextOut& out) : out_(out) {}

  // Before each file's walk; `name` is written as given in every object of the file.
  // checking: findings may come, and the summary counts them.
  void begin_file(std::string_view name, bool checking = false);
  void finding(const Finding& f) override;
  // Some finding of the file listed last was an error.
  bool errors_found() const { return f_.found.errors > 0; }
  // The findings of the file listed last, shown or not.
  const FindingCounts& found() const { return f_.found; }
  // The least severe finding written (--severity); the summary counts them all.
  void show_from(Severity least) { least_shown_ = least; }
  // After the walk: closes what the walk left open (a block cut short, the bytes the walk
  // stopped in) and writes the summary.
  void end_file(Result result);
  // The one object of a file that could not be opened or read whole, in place of the summary.
  // `offset`: where reading failed, for a file whose blocks were listed up to there.
  void error(std::string_view name, std::string_view reason, Result result,
             std::optional<std::uint64_t> offset = std::nullopt);
  // The reading failed after begin_file(): closes what was listed, then the error object.
  void end_file_with_error(std::string_view reason, Result result);

  void signature(const gifstream::Header& header, std::string_view input_name) override;
  void logical_screen(const gifstream::LogicalScreenDescriptor& screen) override;
  void global_color_table(std::span<const std::uint8_t> entries) override;
  void image_start() override;
  void image_descriptor(const gifstream::ImageDescriptor& image) override;
  void local_color_table(const gifstream::ImageDescriptor& image,
                         std::span<const std::uint8_t> entries) override;
  void lzw_code_size(std::uint8_t code_size) override;
  void raster_sub_block(std::span<const std::uint8_t> sub_block) override;
  void raster_cut(std::span<const std::uint8_t> bytes) override;
  void raster_end(bool terminated) override;
  void graphic_control(const gifstream::GraphicControlExtension& unit) override;
  void comment_head() override;
  void plain_text_head(const gifstream::PlainTextExtensionHead& head) override;
  void short_head(std::span<const std::uint8_t> head) override;
  void text_sub_block(std::span<const std::uint8_t> sub_block) override;
  void netscape_head(const gifstream::ApplicationExtensionHead& head) override;
  void loop_sub_block(const gifstream::LoopSubBlock& loop) override;
  void other_application_head(const gifstream::ApplicationExtensionHead& head) override;
  void data_sub_block(std::span<const std::uint8_t> sub_block) override;
  void extension_end(bool terminated) override;
  void extension_cut_short(std::uint8_t label) override;
  void unknown_block(std::uint8_t introducer) override;
  void end_of_stream(std::uint64_t offset, bool trailer) override;
  void rest_of_input(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;

 private:
  using Image = json_parts::Image;
  using Application = json_parts::Application;
  using GraphicControl = json_parts::GraphicControl;
  using FileState = json_parts::FileState;

  // The object's first keys: "file", "offset" and "block"; `start` is the end of the object
  // before.
  void open_object(std::string_view block, std::uint64_t start);
  void open_object(std::string_view block) { open_object(block, f_.cursor); }
  // Its last keys, "length" and, when cut, "cut"; the next object begins at `end`.
  void close_object(std::uint64_t end, bool cut);
  void put_key(std::string_view key);  // ,"key":
  void put_number(std::string_view key, std::uint64_t v);
  void put_bool(std::string_view key, bool v);
  void put_text(std::string_view key, std::span<const std::uint8_t> bytes);

  // Bytes the walk consumed up to `end` that no call reported: a block cut short, as the
  // walk's result names it, or bytes that begin none.
  void fill_gap(std::uint64_t end, Result result);
  void write_image(std::uint64_t end, bool cut);
  std::uint64_t pixel_count() const;  // of the image being read
  // Its frame as the profiles show it, its data over: as the compositor has it, an image is
  // drawn once its data begin, or the input ends after its descriptor.
  void shown(std::uint64_t pixels_given);
  void put_shown_for(const Image& im);
  void put_shown();
  void open_application(std::uint8_t label, std::uint8_t block_size,
                        const gifstream::ApplicationExtensionHead* head);
  void write_application(std::uint64_t end, bool cut);
  void close_text(std::uint64_t end, bool cut);
  void open_text(const gifstream::PlainTextExtensionHead* head, std::uint8_t block_size);
  void write_graphic_control(bool cut);
  // A block begins: what was held back ended whole.
  void settle() {
    if (f_.graphic_control) write_graphic_control(false);
  }
  void close_unexpected(std::uint64_t end);
  void close_open(std::uint64_t end, Result result);
  void write_summary(Result result);
  void write_finding(std::uint64_t offset, Severity severity, std::string_view name,
                     std::string_view message);
  // Writes the held findings whose block has been written; all of them when `all`.
  void write_held_findings(bool all);

  textout::TextOut& out_;
  std::optional<textout::JsonTextWriter> text_;  // while a comment or plain text is open
  // Counts the pixels of each image, for the frames the profiles show; nothing is drawn.
  gifstream::LzwDecoder decoder_{gifstream::kLzwMinCodeSizeHigh, 0};
  bool decoding_ = false;

  struct HeldFinding {
    std::uint64_t offset;
    Severity severity;
    std::string name, message;
  };
  std::vector<HeldFinding> held_;  // kept across files for its room

  FileState f_;
  Severity least_shown_ = Severity::kNote;
};

}  // namespace inspector
