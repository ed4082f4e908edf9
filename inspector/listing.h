// What the walker hands on for presentation: one call per thing listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "gifstream/blocks.h"
#include "gifstream/reader.h"
#include "textout/text_out.h"

namespace inspector {

// Fixed units come decoded: the records keep every byte, Block Size bytes and reserved bits
// included. Sub-blocks and color table entries come as read. Blocks left out by a strip option
// are not handed on, except that extension_end() closes every extension but a graphic control
// one.
//
// Offsets: during any call, offset() is the input offset just past the last byte the walk has
// consumed. Every call is made after the bytes it reports were consumed, so offset() is where
// they end, except for image_start(), unknown_block() and end_of_stream(), made at the first
// byte of what they announce. A block therefore spans from where the last call of the block
// before it left offset() to where its own last call leaves it (an image begins at offset() in
// image_start()). A graphic control extension has one call, graphic_control() or short_head(),
// made once its whole block is read.
//
// With Options::read_to_end, the walk goes on past the Trailer and past a byte that begins no
// block: after end_of_stream() or unknown_block(), the rest of the input is handed to
// rest_of_input() in chunks, each with the offset of its first byte (for an unknown block the
// first chunk begins with that byte). A Header that is no GIF's is followed by the rest at once,
// from offset 6. Listed without strip options, the calls thus account
// for every byte of the input, in order.
class Listing {
 public:
  virtual ~Listing() = default;

  // Set by the walk for the length of one run, and to nullptr at its end: offset() reads `in`,
  // and after the run tells where the walk stopped (past a block cut short, the end of the
  // input). A listing that hands calls on to others attaches them too.
  virtual void attach(const gifstream::Reader* in) {
    if (reader_ != nullptr) stopped_at_ = reader_->position();
    reader_ = in;
  }
  std::uint64_t offset() const { return reader_ != nullptr ? reader_->position() : stopped_at_; }

  virtual void signature(const gifstream::Header& header, std::string_view input_name) = 0;
  virtual void logical_screen(const gifstream::LogicalScreenDescriptor& screen) = 0;
  // 1 to 256 whole entries of 3 bytes; fewer than the descriptor declares when the input ended.
  virtual void global_color_table(std::span<const std::uint8_t> entries) = 0;

  virtual void image_start() = 0;  // before the descriptor is read
  virtual void image_descriptor(const gifstream::ImageDescriptor& image) = 0;
  virtual void local_color_table(const gifstream::ImageDescriptor& image,
                                 std::span<const std::uint8_t> entries) = 0;
  virtual void lzw_code_size(std::uint8_t code_size) = 0;
  // The size byte and its data bytes.
  virtual void raster_sub_block(std::span<const std::uint8_t> sub_block) = 0;
  // The bytes of a sub-block that the input cut short, its size byte first, before
  // raster_end(false); not called when the input ended where a size byte should be.
  virtual void raster_cut(std::span<const std::uint8_t> /*bytes*/) {}
  // terminated: false when the input ended inside the chain.
  virtual void raster_end(bool terminated) = 0;

  // Fields from the first 4 bytes the Block Size counts; called once the block's chain (its
  // terminator, or sub-blocks decoders pass over) has been read.
  virtual void graphic_control(const gifstream::GraphicControlExtension& unit) = 0;
  virtual void comment_head() = 0;
  // Fields from the first 12 bytes the Block Size counts.
  virtual void plain_text_head(const gifstream::PlainTextExtensionHead& head) = 0;
  // A head whose Block Size leaves out some of its fields, in place of graphic_control(),
  // plain_text_head() or other_application_head() (an application extension, or one of a label
  // the walker does not know, with fewer than 11 bytes for its identifier and authentication
  // code): from the introducer to the last byte the Block Size counts. Every head, this one or
  // a whole one, is framed by its Block Size; a longer head's bytes past its fields are read
  // and copied, not listed.
  virtual void short_head(std::span<const std::uint8_t> head) = 0;
  // A comment or plain text sub-block: the size byte and its data bytes.
  virtual void text_sub_block(std::span<const std::uint8_t> sub_block) = 0;

  // When head.is_netscape_looping(), the next sub-block is taken as the loop sub-block.
  virtual void netscape_head(const gifstream::ApplicationExtensionHead& head) = 0;
  // The first 4 bytes of the sub-block, whatever its size and id; zero past its end (a Block
  // Terminator has one).
  virtual void loop_sub_block(const gifstream::LoopSubBlock& loop) = 0;
  // Any identifier but NETSCAPE, and any label the walker does not know, read through the
  // application layout.
  virtual void other_application_head(const gifstream::ApplicationExtensionHead& head) = 0;
  virtual void data_sub_block(std::span<const std::uint8_t> sub_block) = 0;
  // The end of a comment, plain text or application extension, listed or stripped.
  virtual void extension_end(bool terminated) = 0;
  // An extension whose fixed part the input cut short, by its label: the walk ends with it.
  virtual void extension_cut_short(std::uint8_t /*label*/) {}

  virtual void unknown_block(std::uint8_t introducer) = 0;
  // offset: the input offset of the Trailer, or of the end of the input.
  // trailer: false when the input ended where a block should begin.
  virtual void end_of_stream(std::uint64_t offset, bool trailer) = 0;
  // Bytes the walk takes as no block, with Options::read_to_end only (see above); at most
  // gifstream::Reader::kBufferSize at a time. The view lasts until the call returns.
  virtual void rest_of_input(std::uint64_t /*offset*/, std::span<const std::uint8_t> /*bytes*/) {}

 private:
  const gifstream::Reader* reader_ = nullptr;
  std::uint64_t stopped_at_ = 0;
};

// For a listing that nobody will read (standard output is /dev/null): nothing is formatted.
// Also the base of listings that note only a few calls.
class DiscardedListing : public Listing {
 public:
  void signature(const gifstream::Header&, std::string_view) override {}
  void logical_screen(const gifstream::LogicalScreenDescriptor&) override {}
  void global_color_table(std::span<const std::uint8_t>) override {}
  void image_start() override {}
  void image_descriptor(const gifstream::ImageDescriptor&) override {}
  void local_color_table(const gifstream::ImageDescriptor&,
                         std::span<const std::uint8_t>) override {}
  void lzw_code_size(std::uint8_t) override {}
  void raster_sub_block(std::span<const std::uint8_t>) override {}
  void raster_end(bool) override {}
  void graphic_control(const gifstream::GraphicControlExtension&) override {}
  void comment_head() override {}
  void plain_text_head(const gifstream::PlainTextExtensionHead&) override {}
  void short_head(std::span<const std::uint8_t>) override {}
  void text_sub_block(std::span<const std::uint8_t>) override {}
  void netscape_head(const gifstream::ApplicationExtensionHead&) override {}
  void loop_sub_block(const gifstream::LoopSubBlock&) override {}
  void other_application_head(const gifstream::ApplicationExtensionHead&) override {}
  void data_sub_block(std::span<const std::uint8_t>) override {}
  void extension_end(bool) override {}
  void unknown_block(std::uint8_t) override {}
  void end_of_stream(std::uint64_t, bool) override {}
};

// The lines both text forms share; the forms differ in the rest.
class TextListing : public Listing {
 public:
  explicit TextListing(textout::TextOut& out) : out_(out) {}

  void signature(const gifstream::Header& header, std::string_view input_name) override;
  void image_start() override;
  void raster_end(bool terminated) override;
  void comment_head() override;
  void short_head(std::span<const std::uint8_t> head) override;
  void text_sub_block(std::span<const std::uint8_t> sub_block) override;
  void extension_end(bool terminated) override;
  void unknown_block(std::uint8_t introducer) override;
  void end_of_stream(std::uint64_t offset, bool trailer) override;

 protected:
  // "Global Color Table:" and its entries, `row_start` before every eighth.
  void put_color_table(std::string_view title, std::span<const std::uint8_t> entries,
                       std::string_view row_start);
  // Data bytes as "XX ", `row_start` before every sixteenth; "" keeps them on one line.
  void put_hex_bytes(std::span<const std::uint8_t> bytes, std::string_view row_start);

  textout::TextOut& out_;
};

// One labelled line per field.
class NormalListing : public TextListing {
 public:
  using TextListing::TextListing;

  void logical_screen(const gifstream::LogicalScreenDescriptor& screen) override;
  void global_color_table(std::span<const std::uint8_t> entries) override;
  void image_descriptor(const gifstream::ImageDescriptor& image) override;
  void local_color_table(const gifstream::ImageDescriptor& image,
                         std::span<const std::uint8_t> entries) override;
  void lzw_code_size(std::uint8_t code_size) override;
  void raster_sub_block(std::span<const std::uint8_t> sub_block) override;
  void graphic_control(const gifstream::GraphicControlExtension& unit) override;
  void plain_text_head(const gifstream::PlainTextExtensionHead& head) override;
  void netscape_head(const gifstream::ApplicationExtensionHead& head) override;
  void loop_sub_block(const gifstream::LoopSubBlock& loop) override;
  void other_application_head(const gifstream::ApplicationExtensionHead& head) override;
  void data_sub_block(std::span<const std::uint8_t> sub_block) override;
};

// One line of numbers per block, in the order of the builder's statement for it.
class SingleLineListing : public TextListing {
 public:
  using TextListing::TextListing;

  void logical_screen(const gifstream::LogicalScreenDescriptor& screen) override;
  void global_color_table(std::span<const std::uint8_t> entries) override;
  void image_descriptor(const gifstream::ImageDescriptor& image) override;
  void local_color_table(const gifstream::ImageDescriptor& image,
                         std::span<const std::uint8_t> entries) override;
  void lzw_code_size(std::uint8_t code_size) override;
  void raster_sub_block(std::span<const std::uint8_t> sub_block) override;
  void graphic_control(const gifstream::GraphicControlExtension& unit) override;
  void plain_text_head(const gifstream::PlainTextExtensionHead& head) override;
  void netscape_head(const gifstream::ApplicationExtensionHead& head) override;
  void loop_sub_block(const gifstream::LoopSubBlock& loop) override;
  void other_application_head(const gifstream::ApplicationExtensionHead& head) override;
  void data_sub_block(std::span<const std::uint8_t> sub_block) override;
};

}  // namespace inspector
