// The walk written as a builder script: one statement per block, sections for color tables and
// sub-blocks. Blocks the script language cannot give back byte for byte are noted, and the
// nearest script that compiles is written for them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "gifstream/blocks.h"
#include "inspector/listing.h"
#include "inspector/text_out.h"

namespace decompiler {

// Which builder compiles the script back.
enum class Target { kBuild32, kBuild16 };

class NoteSink {
 public:
  virtual ~NoteSink() = default;
  // A block at `offset` that the script will not give back exactly, and how it differs.
  virtual void note(std::uint64_t offset, std::string_view what) = 0;
};

class ScriptListing final : public inspector::Listing {
 public:
  // script: where the statements go; null only checks, reporting what it would note.
  ScriptListing(inspector::TextOut* script, NoteSink& notes, Target target);

  // After the walk: blocks still pending, and whatever the walk's result says was cut short.
  // input_size: every byte the input holds.
  void finish(std::uint8_t walk_result, std::uint64_t input_size);

  void signature(std::span<const std::uint8_t, 6> header, std::string_view input_name) override;
  void logical_screen(std::uint64_t offset, std::span<const std::uint8_t, 7> descriptor) override;
  void global_color_table(std::uint64_t offset, std::span<const std::uint8_t> entries) override;
  void image_start(std::uint64_t offset) override;
  void image_descriptor(std::uint64_t offset,
                        std::span<const std::uint8_t, 10> descriptor) override;
  void local_color_table(std::uint64_t offset, std::span<const std::uint8_t, 10> descriptor,
                         std::span<const std::uint8_t> entries) override;
  void lzw_code_size(std::uint64_t offset, std::uint8_t code_size) override;
  void raster_sub_block(std::uint64_t offset, std::span<const std::uint8_t> sub_block) override;
  void raster_end(std::uint64_t offset, bool terminated) override;
  void graphic_control(std::uint64_t offset, std::span<const std::uint8_t, 8> unit) override;
  void comment_head(std::uint64_t offset, std::span<const std::uint8_t, 2> head) override;
  void plain_text_head(std::uint64_t offset, std::span<const std::uint8_t, 15> head) override;
  void text_sub_block(std::uint64_t offset, std::span<const std::uint8_t> sub_block) override;
  void netscape_head(std::uint64_t offset, std::span<const std::uint8_t, 14> head,
                     bool looping) override;
  void loop_sub_block(std::uint64_t offset, std::span<const std::uint8_t, 4> bytes,
                      std::span<const std::uint8_t> sub_block) override;
  void other_application_head(std::uint64_t offset,
                              std::span<const std::uint8_t, 14> head) override;
  void data_sub_block(std::uint64_t offset, std::span<const std::uint8_t> sub_block) override;
  void extension_end(std::uint64_t offset, bool terminated) override;
  void unknown_block(std::uint64_t offset, std::uint8_t introducer) override;
  void end_of_stream(std::uint64_t offset, bool trailer) override;

 private:
  // What the sub-blocks now arriving belong to.
  enum class Chain { kNone, kRaster, kApplication, kNetscapeLoop, kComment, kPlainText, kDropped };

  void put(std::string_view text);
  void put_number(unsigned v);
  void put_sub_block_line(std::span<const std::uint8_t> sub_block);
  void put_color_table(std::span<const std::uint8_t> entries);
  void put_application_statement(std::span<const std::uint8_t, 14> head, std::uint64_t offset);
  void write_image_statement(std::uint8_t code_size);
  void write_text_block(bool terminated);
  void release_signature();
  // An extension whose label only the Application Extension layout reads; true: left out.
  bool drop_unknown_label(std::uint64_t offset, std::span<const std::uint8_t, 14> head);
  void note_cut(std::uint64_t offset, std::string_view block);

  inspector::TextOut* out_;
  NoteSink& notes_;
  Target target_;

  bool screen_seen_ = false;
  bool global_table_expected_ = false;
  unsigned global_table_size_ = 0;
  std::uint64_t screen_end_ = 0;
  bool global_table_seen_ = false;
  std::uint64_t cut_offset_ = 0;  // where a chain was cut short, 0 for none
  std::string_view cut_block_;

  // An image is written once its code size is known: the statement line carries it.
  bool image_pending_ = false;
  bool image_has_descriptor_ = false;
  std::uint64_t image_offset_ = 0;
  std::array<std::uint8_t, 10> image_descriptor_{};
  std::array<std::uint8_t, gifstream::kColorEntrySize * gifstream::kMaxColorEntries> table_{};
  std::size_t table_bytes_ = 0;

  Chain chain_ = Chain::kNone;
  std::uint64_t block_offset_ = 0;
  // A NETSCAPE2.0 extension is the loop statement only when it is exactly its 19 bytes.
  std::array<std::uint8_t, 14> netscape_head_{};
  gifstream::SubBlockBuffer loop_block_{};
  std::size_t loop_block_size_ = 0;

  // Comment and plain text: the text as one sub-block would carry it.
  std::array<std::uint8_t, 15> plain_text_head_{};
  std::array<std::uint8_t, 254> text_{};
  std::size_t text_size_ = 0;
  std::size_t text_total_ = 0;
  int text_sub_blocks_ = 0;

  // The 32-bit builder's own comment, held back until it is known whether the Trailer follows.
  bool signature_pending_ = false;

  bool end_seen_ = false;
  bool end_is_trailer_ = false;
  std::uint64_t end_offset_ = 0;
};

// The comment that the 32-bit builder writes before its Trailer.
inline constexpr std::string_view kBuilderSignature = "GIF constructed by Vornik 0.02.";

}  // namespace decompiler
