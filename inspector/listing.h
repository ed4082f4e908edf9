// What the walker hands on for presentation: one call per thing listed, with the raw bytes read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "inspector/text_out.h"

namespace inspector {

// Every call gets the input offset of the first byte it describes and the bytes exactly as read,
// Block Size bytes and reserved bits included. Blocks left out by a strip option are not handed
// on, except that extension_end() closes every extension but a graphic control one.
class Listing {
 public:
  virtual ~Listing() = default;

  virtual void signature(std::span<const std::uint8_t, 6> header, std::string_view input_name) = 0;
  virtual void logical_screen(std::uint64_t offset,
                              std::span<const std::uint8_t, 7> descriptor) = 0;
  // 1 to 256 whole entries of 3 bytes; fewer than the descriptor declares when the input ended.
  virtual void global_color_table(std::uint64_t offset, std::span<const std::uint8_t> entries) = 0;

  virtual void image_start(std::uint64_t offset) = 0;  // before the descriptor is read
  virtual void image_descriptor(std::uint64_t offset,
                                std::span<const std::uint8_t, 10> descriptor) = 0;
  virtual void local_color_table(std::uint64_t offset, std::span<const std::uint8_t, 10> descriptor,
                                 std::span<const std::uint8_t> entries) = 0;
  virtual void lzw_code_size(std::uint64_t offset, std::uint8_t code_size) = 0;
  // The size byte and its data bytes.
  virtual void raster_sub_block(std::uint64_t offset, std::span<const std::uint8_t> sub_block) = 0;
  // terminated: false when the input ended inside the chain.
  virtual void raster_end(std::uint64_t offset, bool terminated) = 0;

  virtual void graphic_control(std::uint64_t offset, std::span<const std::uint8_t, 8> unit) = 0;
  virtual void comment_head(std::uint64_t offset, std::span<const std::uint8_t, 2> head) = 0;
  virtual void plain_text_head(std::uint64_t offset, std::span<const std::uint8_t, 15> head) = 0;
  // A comment or plain text sub-block: the size byte and its data bytes.
  virtual void text_sub_block(std::uint64_t offset, std::span<const std::uint8_t> sub_block) = 0;

  // looping: the code is "2.0", so the next sub-block is taken as the loop sub-block.
  virtual void netscape_head(std::uint64_t offset, std::span<const std::uint8_t, 14> head,
                             bool looping) = 0;
  // bytes: the first 4 bytes of the sub-block, zero past its end (a Block Terminator has one);
  // sub_block: the whole sub-block as read, its size byte included.
  virtual void loop_sub_block(std::uint64_t offset, std::span<const std::uint8_t, 4> bytes,
                              std::span<const std::uint8_t> sub_block) = 0;
  // Any identifier but NETSCAPE, and any label the walker does not know.
  virtual void other_application_head(std::uint64_t offset,
                                      std::span<const std::uint8_t, 14> head) = 0;
  virtual void data_sub_block(std::uint64_t offset, std::span<const std::uint8_t> sub_block) = 0;
  // The end of a comment, plain text or application extension, listed or stripped.
  virtual void extension_end(std::uint64_t offset, bool terminated) = 0;

  virtual void unknown_block(std::uint64_t offset, std::uint8_t introducer) = 0;
  // trailer: false when the input ended where a block should begin.
  virtual void end_of_stream(std::uint64_t offset, bool trailer) = 0;
};

// For a listing that nobody will read (standard output is /dev/null): nothing is formatted.
// Also the base of listings that note only a few calls.
class DiscardedListing : public Listing {
 public:
  void signature(std::span<const std::uint8_t, 6>, std::string_view) override {}
  void logical_screen(std::uint64_t, std::span<const std::uint8_t, 7>) override {}
  void global_color_table(std::uint64_t, std::span<const std::uint8_t>) override {}
  void image_start(std::uint64_t) override {}
  void image_descriptor(std::uint64_t, std::span<const std::uint8_t, 10>) override {}
  void local_color_table(std::uint64_t, std::span<const std::uint8_t, 10>,
                         std::span<const std::uint8_t>) override {}
  void lzw_code_size(std::uint64_t, std::uint8_t) override {}
  void raster_sub_block(std::uint64_t, std::span<const std::uint8_t>) override {}
  void raster_end(std::uint64_t, bool) override {}
  void graphic_control(std::uint64_t, std::span<const std::uint8_t, 8>) override {}
  void comment_head(std::uint64_t, std::span<const std::uint8_t, 2>) override {}
  void plain_text_head(std::uint64_t, std::span<const std::uint8_t, 15>) override {}
  void text_sub_block(std::uint64_t, std::span<const std::uint8_t>) override {}
  void netscape_head(std::uint64_t, std::span<const std::uint8_t, 14>, bool) override {}
  void loop_sub_block(std::uint64_t, std::span<const std::uint8_t, 4>,
                      std::span<const std::uint8_t>) override {}
  void other_application_head(std::uint64_t, std::span<const std::uint8_t, 14>) override {}
  void data_sub_block(std::uint64_t, std::span<const std::uint8_t>) override {}
  void extension_end(std::uint64_t, bool) override {}
  void unknown_block(std::uint64_t, std::uint8_t) override {}
  void end_of_stream(std::uint64_t, bool) override {}
};

// The lines both text forms share; the forms differ in the rest.
class TextListing : public Listing {
 public:
  explicit TextListing(TextOut& out) : out_(out) {}

  void signature(std::span<const std::uint8_t, 6> header, std::string_view input_name) override;
  void image_start(std::uint64_t offset) override;
  void raster_end(std::uint64_t offset, bool terminated) override;
  void comment_head(std::uint64_t offset, std::span<const std::uint8_t, 2> head) override;
  void text_sub_block(std::uint64_t offset, std::span<const std::uint8_t> sub_block) override;
  void extension_end(std::uint64_t offset, bool terminated) override;
  void unknown_block(std::uint64_t offset, std::uint8_t introducer) override;
  void end_of_stream(std::uint64_t offset, bool trailer) override;

 protected:
  // "Global Color Table:" and its entries, `row_start` before every eighth.
  void put_color_table(std::string_view title, std::span<const std::uint8_t> entries,
                       std::string_view row_start);
  // Data bytes as "XX ", `row_start` before every sixteenth; "" keeps them on one line.
  void put_hex_bytes(std::span<const std::uint8_t> bytes, std::string_view row_start);

  TextOut& out_;
};

// One labelled line per field.
class NormalListing final : public TextListing {
 public:
  using TextListing::TextListing;

  void logical_screen(std::uint64_t offset, std::span<const std::uint8_t, 7> descriptor) override;
  void global_color_table(std::uint64_t offset, std::span<const std::uint8_t> entries) override;
  void image_descriptor(std::uint64_t offset,
                        std::span<const std::uint8_t, 10> descriptor) override;
  void local_color_table(std::uint64_t offset, std::span<const std::uint8_t, 10> descriptor,
                         std::span<const std::uint8_t> entries) override;
  void lzw_code_size(std::uint64_t offset, std::uint8_t code_size) override;
  void raster_sub_block(std::uint64_t offset, std::span<const std::uint8_t> sub_block) override;
  void graphic_control(std::uint64_t offset, std::span<const std::uint8_t, 8> unit) override;
  void plain_text_head(std::uint64_t offset, std::span<const std::uint8_t, 15> head) override;
  void netscape_head(std::uint64_t offset, std::span<const std::uint8_t, 14> head,
                     bool looping) override;
  void loop_sub_block(std::uint64_t offset, std::span<const std::uint8_t, 4> bytes,
                      std::span<const std::uint8_t> sub_block) override;
  void other_application_head(std::uint64_t offset,
                              std::span<const std::uint8_t, 14> head) override;
  void data_sub_block(std::uint64_t offset, std::span<const std::uint8_t> sub_block) override;
};

// One line of numbers per block, in the order of the builder's statement for it.
class SingleLineListing final : public TextListing {
 public:
  using TextListing::TextListing;

  void logical_screen(std::uint64_t offset, std::span<const std::uint8_t, 7> descriptor) override;
  void global_color_table(std::uint64_t offset, std::span<const std::uint8_t> entries) override;
  void image_descriptor(std::uint64_t offset,
                        std::span<const std::uint8_t, 10> descriptor) override;
  void local_color_table(std::uint64_t offset, std::span<const std::uint8_t, 10> descriptor,
                         std::span<const std::uint8_t> entries) override;
  void lzw_code_size(std::uint64_t offset, std::uint8_t code_size) override;
  void raster_sub_block(std::uint64_t offset, std::span<const std::uint8_t> sub_block) override;
  void graphic_control(std::uint64_t offset, std::span<const std::uint8_t, 8> unit) override;
  void plain_text_head(std::uint64_t offset, std::span<const std::uint8_t, 15> head) override;
  void netscape_head(std::uint64_t offset, std::span<const std::uint8_t, 14> head,
                     bool looping) override;
  void loop_sub_block(std::uint64_t offset, std::span<const std::uint8_t, 4> bytes,
                      std::span<const std::uint8_t> sub_block) override;
  void other_application_head(std::uint64_t offset,
                              std::span<const std::uint8_t, 14> head) override;
  void data_sub_block(std::uint64_t offset, std::span<const std::uint8_t> sub_block) override;
};

}  // namespace inspector
