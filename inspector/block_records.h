// One small record per block of a walk, for a text that tells two files apart (gif2vornik
// --textconv) and for lining up the blocks of two files (quessa --diff). A listing of the walk,
// beside a FrameListing: each record comes once its block has been read, and a walk run with
// Options::read_to_end and a HashingCopy as its copy gives records whose `bytes` hashes, with
// the hash of what follows the last block, cover every byte of the input.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "gifstream/blocks.h"
#include "gifstream/hash64.h"
#include "gifstream/lzw_decoder.h"
#include "gifstream/streams.h"
#include "inspector/listing.h"
#include "inspector/walk.h"

namespace inspector {

struct BlockRecord {
  std::string_view kind;  // header, screen, global-table, image, graphic-control, comment,
                          // plain-text, application, unknown, trailer, rest
  std::uint64_t offset = 0, length = 0;
  // "name=value" words separated by spaces: `frame` those that decide the frames as shown (the
  // geometry, colours, indices, disposal, transparency and delay), `meta` all the others.
  std::string frame, meta;
  std::string encoding;     // of an image: its LZW code size and the raster's chain
  std::uint64_t bytes = 0;  // the hash of the block's bytes as the input holds them
  bool cut = false;         // the input ends inside the block
  bool operator==(const BlockRecord&) const = default;
};

// A copy that keeps nothing but a running hash of what the walk copies, taken block by block.
class HashingCopy final : public gifstream::ByteSink {
 public:
  bool write(std::span<const std::uint8_t> bytes) override {
    hash_.add(bytes);
    return true;
  }
  // The hash of the bytes since the last take.
  std::uint64_t take() {
    const std::uint64_t v = hash_.value();
    hash_ = {};
    return v;
  }

 private:
  gifstream::Hash64 hash_;
};

// The input, hashed as the walk reads it, and then to its end.
class HashingSource final : public gifstream::ByteSource {
 public:
  // Not `hashing`: the bytes are only counted.
  explicit HashingSource(gifstream::ByteSource& input, bool hashing = true)
      : input_(input), hashing_(hashing) {}
  std::size_t read_some(std::span<std::uint8_t> bytes) override {
    const std::size_t n = input_.read_some(bytes);
    if (hashing_) hash_.add(bytes.first(n));
    size_ += n;
    return n;
  }
  bool failed() const override { return input_.failed(); }
  // Reads on to the end of the input, so that the hash is of every byte.
  void read_to_end() {
    std::array<std::uint8_t, 64 * 1024> buffer{};
    while (!failed() && read_some(buffer) > 0) {
    }
  }
  std::uint64_t size() const { return size_; }
  std::uint64_t hash() const { return hash_.value(); }

 private:
  gifstream::ByteSource& input_;
  bool hashing_;
  gifstream::Hash64 hash_;
  std::uint64_t size_ = 0;
};

class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void block(const BlockRecord& record) = 0;
};

class BlockRecords final : public Listing {
 public:
  // Without `raster_hashes`, an image's record leaves out the hash of its raster's chain (its
  // `bytes` hash covers them).
  BlockRecords(RecordSink& sink, HashingCopy& copy, bool raster_hashes = true)
      : sink_(sink), copy_(copy), raster_hashes_(raster_hashes) {}
  // The decoded indices of each image, for its `indices` hash; hand it to the FrameListing
  // that decodes them (FrameListing::also_indices).
  gifstream::LzwPixelSink& indices() { return indices_; }
  // After the walk: a block the input cut short, and what follows the last block.
  void finish(const WalkEnd& end);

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
  class IndexHash final : public gifstream::LzwPixelSink {
   public:
    bool pixels(std::span<const std::uint8_t> run) override {
      hash.add(run);
      count += run.size();
      return true;
    }
    gifstream::Hash64 hash;
    std::uint64_t count = 0;
  };

  void begin(std::string_view kind);
  void emit();
  void sub_block(std::span<const std::uint8_t> sub_block);  // a chain's, counted and hashed
  void put_chain(std::string& to, std::string_view name);

  RecordSink& sink_;
  HashingCopy& copy_;
  bool raster_hashes_;
  IndexHash indices_;
  BlockRecord record_;
  bool open_ = false;
  std::uint64_t end_ = 0;  // where the last block emitted ends
  std::uint64_t chain_bytes_ = 0, chain_blocks_ = 0;
  gifstream::Hash64 chain_hash_;
  bool header_seen_ = false;
  gifstream::Hash64 rest_hash_;
  std::uint64_t rest_offset_ = 0, rest_length_ = 0;
};

// "name=value" for a word of a record.
void put_field(std::string& to, std::string_view name, std::uint64_t value);
void put_hash_field(std::string& to, std::string_view name, std::uint64_t hash);
// Bytes as a value: letters, digits and . - _ as they are, any other byte as %HH.
void put_text_field(std::string& to, std::string_view name, std::span<const std::uint8_t> bytes);

}  // namespace inspector
