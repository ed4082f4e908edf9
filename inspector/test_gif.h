// Test helpers: a GIF assembled block by block as bytes, and the walk run on memory streams.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gifstream/blocks.h"
#include "gifstream/streams.h"
#include "inspector/listing.h"
#include "inspector/options.h"
#include "inspector/walk.h"

namespace inspector::test {

using Bytes = std::vector<std::uint8_t>;

// Appends bytes in the order of the calls and does not check them, so a test can build cut or
// malformed streams as easily as whole ones. Builder methods change this object and return it for
// chaining; no length is patched afterwards, so sizes must be right when written.
class Gif {
 public:
  // Takes int so that plain literals need no cast; only the low eight bits are kept, so 256
  // becomes 0.
  Gif& raw(std::initializer_list<int> bytes) {
    for (int b : bytes) bytes_.push_back(static_cast<std::uint8_t>(b));
    return *this;
  }
  // The span must not view this object's own bytes, because push_back may move them while the loop
  // reads.
  Gif& raw(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) bytes_.push_back(b);  // insert() trips a false overflow warning
    return *this;
  }
  Gif& text(std::string_view s) {
    for (char c : s) bytes_.push_back(static_cast<std::uint8_t>(c));
    return *this;
  }
  Gif& header(std::string_view signature_and_version = "GIF89a") {
    return text(signature_and_version);
  }
  Gif& screen(std::uint16_t width, std::uint16_t height, std::uint8_t packed,
              std::uint8_t background = 0, std::uint8_t aspect = 0) {
    return raw(
        gifstream::LogicalScreenDescriptor{width, height, packed, background, aspect}.encode());
  }
  // Entry i is the colour (i, 255 - i, 16 * i).
  Gif& color_table(std::size_t entries) {
    // For i = 20 this gives (20, 235, 64): 16 * 20 is 320, and the mask keeps 64.
    for (std::size_t i = 0; i < entries; ++i) {
      raw({static_cast<int>(i & 255), static_cast<int>(255 - (i & 255)),
           static_cast<int>((16 * i) & 255)});
    }
    return *this;
  }
  Gif& image(std::uint16_t left, std::uint16_t top, std::uint16_t width, std::uint16_t height,
             std::uint8_t packed) {
    return raw(gifstream::ImageDescriptor{left, top, width, height, packed}.encode());
  }
  // A sub-block of `size` data bytes 0, 1, 2, ... (no terminator).
  Gif& sub_block(std::size_t size) {
    // Sizes up to 255 fit the size byte. A size of 0 writes the same byte as a terminator, and 256
    // would wrap to 0 with 256 data bytes after it.
    raw({static_cast<int>(size)});
    for (std::size_t i = 0; i < size; ++i) raw({static_cast<int>(i & 255)});
    return *this;
  }
  Gif& text_sub_block(std::string_view s) {
    raw({static_cast<int>(s.size())});
    return text(s);
  }
  Gif& terminator() { return raw({gifstream::kBlockTerminator}); }
  Gif& graphic_control(std::uint8_t packed, std::uint16_t delay, std::uint8_t index) {
    gifstream::GraphicControlExtension g;
    g.packed = packed;
    g.delay_time = delay;
    g.transparent_color_index = index;
    return raw(g.encode());
  }
  // A complete extension: comment({"AB"}) gives 21 FE 02 41 42 00. An empty part would write a 0
  // and so end the chain early.
  Gif& comment(std::initializer_list<std::string_view> parts) {
    raw(gifstream::CommentExtensionHead{}.encode());
    for (auto p : parts) text_sub_block(p);
    return terminator();
  }
  // Writes the head alone; the caller adds the text sub-blocks and the terminator.
  Gif& plain_text_head(std::uint16_t left, std::uint16_t top, std::uint16_t width,
                       std::uint16_t height, std::uint8_t cell_w, std::uint8_t cell_h,
                       std::uint8_t fg, std::uint8_t bg) {
    gifstream::PlainTextExtensionHead p;
    p.grid_left = left;
    p.grid_top = top;
    p.grid_width = width;
    p.grid_height = height;
    p.cell_width = cell_w;
    p.cell_height = cell_h;
    p.foreground_color_index = fg;
    p.background_color_index = bg;
    return raw(p.encode());
  }
  Gif& application_head(std::string_view identifier, std::string_view code) {
    return raw(gifstream::ApplicationExtensionHead::from_text(identifier, code).encode());
  }
  Gif& netscape_loop(std::uint16_t count) {
    application_head("NETSCAPE", "2.0");
    gifstream::LoopSubBlock loop;
    loop.loop_count = count;
    raw(loop.encode());
    return terminator();
  }
  Gif& trailer() { return raw({gifstream::kTrailer}); }

  const Bytes& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  Bytes bytes_;
};

// A header and a screen without a global color table, the usual start of a test stream.
inline Gif plain_start() { return std::move(Gif().header().screen(1, 1, 0x00)); }

inline std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

struct Outcome {
  Result result;
  std::string listing;  // standard output
  std::string copy;     // hex of the copy
};

// Runs the whole inspection of a source, into memory streams.
inline Outcome inspect_source(gifstream::ByteSource& source, Options options = {},
                              bool with_copy = true) {
  gifstream::MemorySink out;
  gifstream::MemorySink copy;
  Result r;
  {
    // text is destroyed at the end of this block, before out.bytes() is read, so that anything its
    // destructor still writes is in the listing.
    textout::TextOut text(out);
    NormalListing normal(text);
    SingleLineListing single(text);
    // Both listings are built but one is used; the cast gives the two branches a common type.
    Listing& listing = options.single_line ? static_cast<Listing&>(single) : normal;
    // The name in.gif shows up in the expected signature line. Without a copy the walk gets a null
    // sink pointer, and Outcome::copy is the hex of a sink that nothing wrote to.
    r = inspect(source, listing, with_copy ? &copy : nullptr, options, "in.gif");
  }
  return {r, as_text(out.bytes()), copy.hex()};
}

// The same on a GIF in memory; `chunk` > 0 makes the source hand out pieces.
inline Outcome inspect_bytes(const Bytes& gif, Options options = {}, bool with_copy = true,
                             std::size_t chunk = 0) {
  gifstream::MemorySource source(gif, chunk);
  return inspect_source(source, options, with_copy);
}

inline Options single_line() {
  Options o;
  o.single_line = true;
  return o;
}

}  // namespace inspector::test
