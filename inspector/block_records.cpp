/*
 * Turns the callbacks of a walk over a GIF into one BlockRecord per block and hands each to the
 * sink. A callback that starts a block calls begin, later ones add name=value words to the open
 * record, and emit closes it, measuring from the end of the block before and taking the hash the
 * copy has gathered since. Simple blocks begin and emit in one callback, while images and
 * extensions with sub-blocks stay open across several and share the chain counters. finish must
 * come after the walk, to close a record left open and add a missing header and the trailing
 * bytes.
 */
#include "inspector/block_records.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace inspector {

using gifstream::field;

void put_field(std::string& to, std::string_view name, std::uint64_t value) {
  if (!to.empty()) to += ' ';
  to.append(name);
  to += '=';
  // The largest 64-bit value has 20 digits, so the buffer always suffices and the error code of
  // to_chars need not be looked at.
  std::array<char, 24> digits{};
  const auto r = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  to.append(digits.data(), r.ptr);
}

void put_hash_field(std::string& to, std::string_view name, std::uint64_t hash) {
  if (!to.empty()) to += ' ';
  to.append(name);
  to += '=';
  constexpr std::string_view kDigits = "0123456789abcdef";
  // Goes from the top four bits down and keeps leading zeros, so a hash is always 16 digits wide.
  for (int shift = 60; shift >= 0; shift -= 4) to += kDigits[(hash >> shift) & 0xF];
}

void put_text_field(std::string& to, std::string_view name, std::span<const std::uint8_t> bytes) {
  if (!to.empty()) to += ' ';
  to.append(name);
  to += '=';
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  for (const std::uint8_t b : bytes) {
    // Space and = are escaped because they separate words and names, and % because it starts an
    // escape, so a record can be split into words whatever the bytes are: 'A', 0x20, '=' becomes
    // A%20%3D.
    const bool plain = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                       b == '.' || b == '-' || b == '_';
    if (plain) {
      to += static_cast<char>(b);
    } else {
      to += '%';
      to += kDigits[b >> 4];
      to += kDigits[b & 0xF];
    }
  }
}

void BlockRecords::begin(std::string_view kind) {
  record_ = BlockRecord{};
  record_.kind = kind;
  // The start is where the last block ended, not the walk's present position, because a callback
  // such as signature comes when the block's bytes have already been read.
  record_.offset = end_;
  open_ = true;
  chain_bytes_ = chain_blocks_ = 0;
  chain_hash_ = {};
}

// Closes the open record at the walk's present position, so it may run only once the whole block
// has been read and copied. take also resets the hash; without that, this block's bytes would be
// mixed into the next record's hash.
void BlockRecords::emit() {
  end_ = offset();
  record_.length = end_ - record_.offset;
  record_.bytes = copy_.take();
  open_ = false;
  sink_.block(record_);
}

void BlockRecords::sub_block(std::span<const std::uint8_t> sub_block) {
  if (raster_hashes_ || record_.kind != "image") chain_hash_.add(sub_block);
  // The first byte of the span is not counted as data, though it is hashed: spans of 256 and 11
  // bytes add 255 + 10 = 265. The empty span is handled apart because 0 - 1 would wrap round.
  chain_bytes_ += sub_block.empty() ? 0 : sub_block.size() - 1;
  ++chain_blocks_;
}

void BlockRecords::put_chain(std::string& to, std::string_view name) {
  put_field(to, std::string(name) + "-bytes", chain_bytes_);
  put_field(to, std::string(name) + "-sub-blocks", chain_blocks_);
  // The same test as in sub_block, so that a hash that was never fed is left out.
  if (raster_hashes_ || record_.kind != "image")
    put_hash_field(to, std::string(name) + "-hash", chain_hash_.value());
}

void BlockRecords::signature(const gifstream::Header& header, std::string_view) {
  header_seen_ = true;
  begin("header");
  const auto bytes = header.encode();
  put_text_field(record_.meta, "signature", bytes);
  emit();
}

void BlockRecords::logical_screen(const gifstream::LogicalScreenDescriptor& screen) {
  begin("screen");
  std::string& f = record_.frame;
  put_field(f, "width", screen.width);
  put_field(f, "height", screen.height);
  put_field(f, "global-table", field(screen.packed, gifstream::kGlobalColorTableFlag));
  put_field(f, "global-table-size", field(screen.packed, gifstream::kGlobalColorTableSize));
  put_field(f, "background", screen.background_color_index);
  std::string& m = record_.meta;
  put_field(m, "color-resolution", field(screen.packed, gifstream::kColorResolution));
  put_field(m, "sort", field(screen.packed, gifstream::kScreenSortFlag));
  put_field(m, "aspect", screen.pixel_aspect_ratio);
  emit();
}

void BlockRecords::global_color_table(std::span<const std::uint8_t> entries) {
  begin("global-table");
  gifstream::Hash64 h;
  h.add(entries);
  put_field(record_.frame, "entries", entries.size() / gifstream::kColorEntrySize);
  put_hash_field(record_.frame, "colors", h.value());
  emit();
}

// Only opens the record. The descriptor, local table, code size and raster callbacks add to it,
// and raster_end emits it, or finish if the input stops first.
void BlockRecords::image_start() { begin("image"); }

void BlockRecords::image_descriptor(const gifstream::ImageDescriptor& image) {
  std::string& f = record_.frame;
  put_field(f, "left", image.left);
  put_field(f, "top", image.top);
  put_field(f, "width", image.width);
  put_field(f, "height", image.height);
  put_field(f, "interlace", field(image.packed, gifstream::kInterlaceFlag));
  put_field(f, "local-table", field(image.packed, gifstream::kLocalColorTableFlag));
  put_field(f, "local-table-size", field(image.packed, gifstream::kLocalColorTableSize));
  put_field(record_.meta, "sort", field(image.packed, gifstream::kImageSortFlag));
  put_field(record_.meta, "reserved", field(image.packed, gifstream::kImageReserved));
}

void BlockRecords::local_color_table(const gifstream::ImageDescriptor&,
                                     std::span<const std::uint8_t> entries) {
  gifstream::Hash64 h;
  h.add(entries);
  put_field(record_.frame, "local-entries", entries.size() / gifstream::kColorEntrySize);
  put_hash_field(record_.frame, "local-colors", h.value());
}

void BlockRecords::lzw_code_size(std::uint8_t code_size) {
  put_field(record_.encoding, "code-size", code_size);
  // Cleared for each image before its indices are decoded into the sink; otherwise the count and
  // hash would run on from the image before.
  indices_.hash = {};
  indices_.count = 0;
}

void BlockRecords::raster_sub_block(std::span<const std::uint8_t> bytes) { sub_block(bytes); }
void BlockRecords::raster_cut(std::span<const std::uint8_t> bytes) { sub_block(bytes); }

// The decoded indices go to frame and the compressed chain to encoding, so images that decode
// alike but were compressed differently keep the same frame words.
void BlockRecords::raster_end(bool terminated) {
  put_field(record_.frame, "indices", indices_.count);
  put_hash_field(record_.frame, "indices-hash", indices_.hash.value());
  put_chain(record_.encoding, "raster");
  record_.cut = !terminated;
  emit();
}

void BlockRecords::graphic_control(const gifstream::GraphicControlExtension& unit) {
  begin("graphic-control");
  std::string& f = record_.frame;
  put_field(f, "disposal", field(unit.packed, gifstream::kDisposalMethod));
  put_field(f, "transparent", field(unit.packed, gifstream::kTransparentColorFlag));
  put_field(f, "transparent-index", unit.transparent_color_index);
  put_field(f, "delay", unit.delay_time);
  std::string& m = record_.meta;
  put_field(m, "block-size", unit.block_size);
  put_field(m, "user-input", field(unit.packed, gifstream::kUserInputFlag));
  put_field(m, "reserved", field(unit.packed, gifstream::kGraphicControlReserved));
  emit();
}

void BlockRecords::comment_head() { begin("comment"); }

void BlockRecords::plain_text_head(const gifstream::PlainTextExtensionHead& head) {
  begin("plain-text");
  std::string& m = record_.meta;
  put_field(m, "block-size", head.block_size);
  put_field(m, "grid-left", head.grid_left);
  put_field(m, "grid-top", head.grid_top);
  put_field(m, "grid-width", head.grid_width);
  put_field(m, "grid-height", head.grid_height);
  put_field(m, "cell-width", head.cell_width);
  put_field(m, "cell-height", head.cell_height);
  put_field(m, "foreground", head.foreground_color_index);
  put_field(m, "background", head.background_color_index);
}

void BlockRecords::short_head(std::span<const std::uint8_t> head) {
  // A head may end before its label. The 0 used then matches none of the GIF labels tested below,
  // so the kind becomes extension.
  const std::uint8_t label = head.size() > 1 ? head[1] : 0;
  begin(label == gifstream::kGraphicControlLabel         ? "graphic-control"
        : label == gifstream::kPlainTextLabel            ? "plain-text"
        : label == gifstream::kApplicationExtensionLabel ? "application"
                                                         : "extension");
  put_field(record_.meta, "label", label);
  // Leaves out the label, already written, and the byte before it. The min keeps subspan in range:
  // a one-byte head gives subspan(1), an empty value.
  put_text_field(record_.meta, "short-head", head.subspan(std::min<std::size_t>(2, head.size())));
  if (label == gifstream::kGraphicControlLabel) emit();  // its one call
}

void BlockRecords::text_sub_block(std::span<const std::uint8_t> bytes) { sub_block(bytes); }

void BlockRecords::netscape_head(const gifstream::ApplicationExtensionHead& head) {
  other_application_head(head);
}

void BlockRecords::loop_sub_block(const gifstream::LoopSubBlock& loop) {
  put_field(record_.meta, "loop-count", loop.loop_count);
}

void BlockRecords::other_application_head(const gifstream::ApplicationExtensionHead& head) {
  const bool application = head.label == gifstream::kApplicationExtensionLabel;
  begin(application ? "application" : "extension");
  std::string& m = record_.meta;
  if (!application) put_field(m, "label", head.label);
  put_field(m, "block-size", head.block_size);
  put_text_field(m, "identifier", head.identifier);
  put_text_field(m, "code", head.authentication_code);
}

void BlockRecords::data_sub_block(std::span<const std::uint8_t> bytes) { sub_block(bytes); }

void BlockRecords::extension_end(bool terminated) {
  // A graphic control has already emitted its record, so an end reported after one must not emit
  // it again.
  if (!open_) return;
  put_chain(record_.meta, "data");
  record_.cut = !terminated;
  emit();
}

void BlockRecords::extension_cut_short(std::uint8_t label) {
  // A record opened by an earlier head keeps its kind and words; otherwise the extension gets one
  // here under the general kind.
  if (!open_) begin("extension");
  put_field(record_.meta, "label", label);
  record_.cut = true;
  emit();
}

void BlockRecords::unknown_block(std::uint8_t introducer) {
  begin("unknown");
  put_field(record_.meta, "byte", introducer);
  // Start and end both move to the walk's present position, so emit works out a length of 0: the
  // byte is named in meta, but the record spans none.
  record_.offset = offset();
  end_ = offset();
  emit();
}

// Made at the Trailer's first byte: the record takes the one byte itself.
void BlockRecords::end_of_stream(std::uint64_t offset, bool trailer) {
  if (!trailer) return;
  begin("trailer");
  // emit is not used, since length and hash are those of this single byte: a trailer at offset 500
  // gives length 1 and moves end_ to 501.
  record_.offset = offset;
  record_.length = 1;
  gifstream::Hash64 h;
  h.add_byte(gifstream::kTrailer);
  record_.bytes = h.value();
  (void)copy_.take();
  end_ = offset + 1;
  open_ = false;
  sink_.block(record_);
}

void BlockRecords::rest_of_input(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  // The rest may come in several pieces; a length still at 0 marks the first, whose offset is
  // kept.
  if (rest_length_ == 0) rest_offset_ = offset;
  rest_hash_.add(bytes);
  rest_length_ += bytes.size();
}

void BlockRecords::finish(const WalkEnd& end) {
  // A block still open was cut by the end of the input. It keeps the words gathered so far, but an
  // image has no indices words, as only raster_end writes them.
  if (open_) {
    if (record_.kind == "image") {
      put_chain(record_.encoding, "raster");
    } else {
      put_chain(record_.meta, "data");
    }
    record_.cut = true;
    record_.length = end.end_offset - record_.offset;
    record_.bytes = copy_.take();
    open_ = false;
    sink_.block(record_);
  }
  // Without a signature call the header record is made from the bytes held in end. If the input
  // has 4 bytes of a six-byte header, n is 4 and the record is marked cut.
  if (!header_seen_) {
    const std::size_t n = std::min<std::uint64_t>(end.header.size(), end.end_offset);
    record_ = BlockRecord{};
    record_.kind = "header";
    record_.length = n;
    record_.cut = n < end.header.size();
    gifstream::Hash64 h;
    h.add({end.header.data(), n});
    record_.bytes = h.value();
    put_text_field(record_.meta, "signature", {end.header.data(), n});
    sink_.block(record_);
  }
  if (rest_length_ > 0) {
    record_ = BlockRecord{};
    record_.kind = "rest";
    record_.offset = rest_offset_;
    record_.length = rest_length_;
    record_.bytes = rest_hash_.value();
    put_field(record_.meta, "rest-bytes", rest_length_);
    sink_.block(record_);
  }
}

}  // namespace inspector
