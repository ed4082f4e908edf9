// Two listings of one walk: each call goes to the first, then to the second.
#pragma once

#include "inspector/listing.h"

namespace inspector {

// Lets one pass over a GIF feed two listings, so the input is read only once for both. The
// overrides pass their arguments on unchanged and keep nothing of them; spans and decoded structs
// are the same ones for both targets. The first listing has finished with an event before the
// second hears of it, so the second may rely on what the first did with that event, but not the
// reverse. An event added to Listing needs an override here to reach either target.
class TeeListing final : public Listing {
 public:
  // Only references are kept: both listings must outlive this object, and one listing passed twice
  // would hear each event twice.
  TeeListing(Listing& first, Listing& second) : a_(first), b_(second) {}

  void attach(const gifstream::Reader* in) override {
    // The walk attaches its reader before the Header is read and attaches null when it is done, so
    // both targets gain and lose it together. The base call keeps this object's own Listing part
    // in step with them.
    Listing::attach(in);
    a_.attach(in);
    b_.attach(in);
  }
  void signature(const gifstream::Header& header, std::string_view input_name) override {
    a_.signature(header, input_name);
    b_.signature(header, input_name);
  }
  void logical_screen(const gifstream::LogicalScreenDescriptor& screen) override {
    a_.logical_screen(screen);
    b_.logical_screen(screen);
  }
  void global_color_table(std::span<const std::uint8_t> entries) override {
    a_.global_color_table(entries);
    b_.global_color_table(entries);
  }
  void image_start() override {
    a_.image_start();
    b_.image_start();
  }
  void image_descriptor(const gifstream::ImageDescriptor& image) override {
    a_.image_descriptor(image);
    b_.image_descriptor(image);
  }
  void local_color_table(const gifstream::ImageDescriptor& image,
                         std::span<const std::uint8_t> entries) override {
    a_.local_color_table(image, entries);
    b_.local_color_table(image, entries);
  }
  void lzw_code_size(std::uint8_t code_size) override {
    a_.lzw_code_size(code_size);
    b_.lzw_code_size(code_size);
  }
  void raster_sub_block(std::span<const std::uint8_t> sub_block) override {
    a_.raster_sub_block(sub_block);
    b_.raster_sub_block(sub_block);
  }
  void raster_cut(std::span<const std::uint8_t> bytes) override {
    a_.raster_cut(bytes);
    b_.raster_cut(bytes);
  }
  void raster_end(bool terminated) override {
    a_.raster_end(terminated);
    b_.raster_end(terminated);
  }
  void graphic_control(const gifstream::GraphicControlExtension& unit) override {
    a_.graphic_control(unit);
    b_.graphic_control(unit);
  }
  void comment_head() override {
    a_.comment_head();
    b_.comment_head();
  }
  void plain_text_head(const gifstream::PlainTextExtensionHead& head) override {
    a_.plain_text_head(head);
    b_.plain_text_head(head);
  }
  void short_head(std::span<const std::uint8_t> head) override {
    a_.short_head(head);
    b_.short_head(head);
  }
  void text_sub_block(std::span<const std::uint8_t> sub_block) override {
    a_.text_sub_block(sub_block);
    b_.text_sub_block(sub_block);
  }
  void netscape_head(const gifstream::ApplicationExtensionHead& head) override {
    a_.netscape_head(head);
    b_.netscape_head(head);
  }
  void loop_sub_block(const gifstream::LoopSubBlock& loop) override {
    a_.loop_sub_block(loop);
    b_.loop_sub_block(loop);
  }
  void other_application_head(const gifstream::ApplicationExtensionHead& head) override {
    a_.other_application_head(head);
    b_.other_application_head(head);
  }
  void data_sub_block(std::span<const std::uint8_t> sub_block) override {
    a_.data_sub_block(sub_block);
    b_.data_sub_block(sub_block);
  }
  void extension_end(bool terminated) override {
    a_.extension_end(terminated);
    b_.extension_end(terminated);
  }
  void extension_cut_short(std::uint8_t label) override {
    a_.extension_cut_short(label);
    b_.extension_cut_short(label);
  }
  void unknown_block(std::uint8_t introducer) override {
    a_.unknown_block(introducer);
    b_.unknown_block(introducer);
  }
  void end_of_stream(std::uint64_t offset, bool trailer) override {
    a_.end_of_stream(offset, trailer);
    b_.end_of_stream(offset, trailer);
  }
  // Called once per buffer of leftover bytes, so possibly many times or not at all, and only when
  // the walk was told to read to the end. The offset is where this span begins in the input, so a
  // target can place it without counting.
  void rest_of_input(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    a_.rest_of_input(offset, bytes);
    b_.rest_of_input(offset, bytes);
  }

 private:
  Listing& a_;
  Listing& b_;
};

}  // namespace inspector
