/*
 * Turns the events of a walk over one GIF into JSON objects, one to a line, closing with a summary
 * or an error line. begin_file() resets the state in f_. The callbacks then write a block at once,
 * or keep an image, graphic control or application extension pending until its end is known, and
 * end_file() or end_file_with_error() closes what is still open. f_.cursor marks how far the input
 * is accounted for. Image data also runs through decoder_, whose pixel count goes into the display
 * times per profile. Findings wait until the output has passed their offset.
 */
#include "inspector/json_listing.h"

#include <algorithm>

namespace inspector {

using gifstream::field;
using textout::put_decimal;

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

void JsonListing::begin_file(std::string_view name, bool checking) {
  text_.reset();
  held_.clear();
  f_ = FileState{};
  // The name is made into JSON text once here, since the lines of this file repeat it and put it
  // out as it stands.
  f_.file = textout::json_text("file", name);
  f_.checking = checking;
}

void JsonListing::finding(const Finding& f) {
  // Counted before the severity filter, so the summary's totals include findings that are not
  // shown.
  f_.found.add(f.severity);
  if (f.severity < least_shown_) return;
  // With text_ set, a JSON string is still open on out_, and a finding written now would land in
  // the middle of it. A finding at or past f_.written waits too, so that it follows the object of
  // the block it points into.
  if (!text_ && f.offset < f_.written) {
    write_finding(f.offset, f.severity, f.name, f.message);
    return;
  }
  held_.push_back({f.offset, f.severity, std::string(f.name), std::string(f.message)});
  // The cap bounds memory by giving up the order: findings go out ahead of their blocks. While a
  // text is open the list may grow past the cap, as nothing can be written then.
  if (held_.size() > kMaxHeldFindings && !text_) write_held_findings(true);
}

// Writes the findings whose offset the output has passed, or the whole list with `all`, and closes
// up the rest in their order. With f_.written at 20 and held offsets 5, 40, 12, it writes 5 and
// 12, moves 40 to slot 0 and resizes the list to 1.
void JsonListing::write_held_findings(bool all) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < held_.size(); ++i) {
    HeldFinding& h = held_[i];
    if (all || h.offset < f_.written) {
      // The test against i avoids moving an element onto itself while nothing has been written
      // yet.
      write_finding(h.offset, h.severity, h.name, h.message);
    } else if (kept++ != i) {
      held_[kept - 1] = std::move(h);
    }
  }
  held_.resize(kept);
}

void JsonListing::write_finding(std::uint64_t offset, Severity severity, std::string_view name,
                                std::string_view message) {
  out_.put("{\"file\":");
  out_.put(f_.file);
  put_number("offset", offset);
  put_text("finding", bytes_of(name));
  put_text("severity", bytes_of(severity_name(severity)));
  put_text("message", bytes_of(message));
  out_.put("}\n");
}

// Leaves the object's brace open for more members; close_object() must follow before another
// object starts, since f_.object_start holds a single start.
void JsonListing::open_object(std::string_view block, std::uint64_t start) {
  f_.object_start = start;
  out_.put("{\"file\":");
  out_.put(f_.file);
  out_.put(",\"offset\":");
  put_decimal(out_, start);
  out_.put(",\"block\":\"");
  out_.put(block);
  out_.put('"');
}

void JsonListing::close_object(std::uint64_t end, bool cut) {
  out_.put(",\"length\":");
  put_decimal(out_, end - f_.object_start);
  out_.put(cut ? ",\"cut\":true}\n" : "}\n");
  f_.cursor = end;
  // f_.written moves only here, while graphic_control() and short_head() move f_.cursor alone. The
  // difference is input that is accounted for but whose object is still pending.
  f_.written = end;
  // The line is complete by now, so held findings can follow it as lines of their own.
  if (!held_.empty()) write_held_findings(false);
}

// The leading comma means a key cannot be an object's first member; "file" is put by hand for
// that. The key is not escaped.
void JsonListing::put_key(std::string_view key) {
  out_.put(",\"");
  out_.put(key);
  out_.put("\":");
}

void JsonListing::put_number(std::string_view key, std::uint64_t v) {
  put_key(key);
  put_decimal(out_, v);
}

void JsonListing::put_bool(std::string_view key, bool v) {
  put_key(key);
  out_.put(v ? "true" : "false");
}

void JsonListing::put_text(std::string_view key, std::span<const std::uint8_t> bytes) {
  put_key(key);
  textout::put_json_text(out_, key, bytes);
}

void JsonListing::signature(const gifstream::Header& header, std::string_view) {
  f_.header = header;
  open_object("header");
  put_text("version", header.version);
  close_object(offset(), false);
}

void JsonListing::logical_screen(const gifstream::LogicalScreenDescriptor& screen) {
  f_.screen = screen;
  // The size bits are kept whether or not the flag is set, so the flag decides if they mean
  // anything. A packed byte of 0xF7 has the flag set, a resolution field of 7, listed as 8, and a
  // size field of 7: 256 entries in 768 bytes.
  f_.global_table_declared = field(screen.packed, gifstream::kGlobalColorTableFlag) != 0;
  const unsigned size_field = field(screen.packed, gifstream::kGlobalColorTableSize);
  f_.global_table_bytes = gifstream::color_table_bytes(size_field);
  open_object("logical_screen");
  put_number("width", screen.width);
  put_number("height", screen.height);
  put_number("color_table_size",
             f_.global_table_declared ? gifstream::color_table_entries(size_field) : 0);
  put_number("color_resolution", field(screen.packed, gifstream::kColorResolution) + 1u);
  put_number("background_index", screen.background_color_index);
  put_number("aspect", screen.pixel_aspect_ratio);
  close_object(offset(), false);
}

void JsonListing::global_color_table(std::span<const std::uint8_t> entries) {
  f_.global_table_listed = true;
  open_object("color_table");
  put_number("entries", entries.size() / gifstream::kColorEntrySize);
  out_.put(",\"scope\":\"global\"");
  // Cut is judged by the input consumed, not by whole entries: with 4 entries declared, or 12
  // bytes, and 10 bytes consumed, the object has length 10 and is cut. The comparison has to be
  // made before close_object() moves the cursor.
  close_object(offset(), offset() - f_.cursor < f_.global_table_bytes);
}

void JsonListing::image_start() {
  settle();
  f_.image.emplace();
  f_.image->start = f_.cursor;
}

void JsonListing::image_descriptor(const gifstream::ImageDescriptor& image) {
  f_.image->descriptor = image;
  f_.image->descriptor_end = offset();
  f_.image->table_declared = field(image.packed, gifstream::kLocalColorTableFlag) != 0;
  f_.image->table_declared_bytes =
      gifstream::color_table_bytes(field(image.packed, gifstream::kLocalColorTableSize));
  f_.image->frame = ++f_.frames;
  // A delay counts towards the duration only once an image follows it. Of two graphic controls in
  // a row the later one replaces the pending delay, so delays of 10 and 30 before one image add
  // 30.
  if (f_.pending_delay) f_.duration += *f_.pending_delay;
  f_.pending_delay.reset();
}

void JsonListing::local_color_table(const gifstream::ImageDescriptor&,
                                    std::span<const std::uint8_t> entries) {
  f_.image->table_entries = entries.size() / gifstream::kColorEntrySize;
  f_.image->table_end = offset();
}

void JsonListing::lzw_code_size(std::uint8_t code_size) {
  f_.image->code_size = code_size;
  // With a code size that cannot be decoded, the sub-blocks are still counted but the image is
  // taken as giving no pixel.
  decoding_ = gifstream::lzw_decodable_code_size(code_size) && f_.image->descriptor;
  if (decoding_) decoder_.reset(code_size, pixel_count());
}

void JsonListing::raster_sub_block(std::span<const std::uint8_t> sub_block) {
  ++f_.image->sub_blocks;
  // The first byte of a sub-block is its length and is not data: a full one of 256 bytes adds 255
  // here and hands 255 to the decoder. The decoder's result is dropped because the listing goes on
  // through damaged data.
  f_.image->data_length += sub_block[0];
  if (decoding_) (void)decoder_.feed(sub_block.subspan(1));
}

// A cut sub-block is decoded but not counted, so sub_blocks and data_length cover whole
// sub-blocks. `bytes` must hold at least the length byte; dump_image() does not call this with an
// empty span.
void JsonListing::raster_cut(std::span<const std::uint8_t> bytes) {
  if (decoding_) (void)decoder_.feed(bytes.subspan(1));  // as the compositor draws it
}

void JsonListing::raster_end(bool terminated) {
  std::uint64_t given = 0;
  if (decoding_) {
    (void)decoder_.finish();
    // Capped at the image's area, so surplus pixels in the data do not count.
    given = std::min(decoder_.pixels_decoded(), pixel_count());
  }
  decoding_ = false;
  // Must come before write_image(), which prints the times set here and ends f_.image, on which
  // pixel_count() also depends.
  shown(given);
  write_image(offset(), !terminated);
}

// Passes the pending image to the compositing profiles and notes how long each one shows it. Needs
// f_.screen and the image's descriptor to be set.
void JsonListing::shown(std::uint64_t pixels_given) {
  Image& im = *f_.image;
  gifstream::ImageFacts facts;
  facts.image = *im.descriptor;
  facts.partial = gifstream::frame_partial(pixels_given, pixel_count());
  std::uint16_t delay = 0;
  if (f_.shown_control) {  // the last whole graphic control before the image, as the compositor
    facts.disposal = field(f_.shown_control->packed, gifstream::kDisposalMethod);
    facts.transparent = field(f_.shown_control->packed, gifstream::kTransparentColorFlag) != 0;
    delay = f_.shown_control->delay_time;
    // A control serves one image; the next image without its own gets delay 0 and default facts.
    f_.shown_control.reset();
  }
  if (!f_.shown_any) f_.shown.screen({f_.screen->width, f_.screen->height});
  f_.shown_any = true;
  f_.shown.frame(facts, delay);
  im.composited = true;
  for (std::size_t p = 0; p < f_.shown.profiles().size(); ++p) {
    // A profile that does not show the frame leaves its entry empty, which put_shown_for() lists
    // as null.
    if (f_.shown.shown(p)) im.shown_for[p] = f_.shown.shown_for(p);
  }
}

std::uint64_t JsonListing::pixel_count() const {
  const gifstream::ImageDescriptor& d = *f_.image->descriptor;
  // Widened before multiplying: 65535 by 65535 is 4294836225, more than a 32-bit int holds.
  return std::uint64_t{d.width} * d.height;
}

void JsonListing::put_shown_for(const Image& im) {
  put_key("shown_for");
  const auto profiles = f_.shown.profiles();
  for (std::size_t p = 0; p < profiles.size(); ++p) {
    out_.put(p == 0 ? "{\"" : ",\"");
    out_.put(profiles[p]->name);
    out_.put("\":");
    if (im.shown_for[p]) {
      put_decimal(out_, *im.shown_for[p]);
    } else {
      out_.put("null");
    }
  }
  out_.put("}");
}

void JsonListing::put_shown() {
  put_key("shown");
  const auto profiles = f_.shown.profiles();
  for (std::size_t p = 0; p < profiles.size(); ++p) {
    out_.put(p == 0 ? "{\"" : ",\"");
    out_.put(profiles[p]->name);
    out_.put("\":{\"frames\":");
    put_decimal(out_, f_.shown.frames(p));
    out_.put(",\"time\":");
    put_decimal(out_, f_.shown.time(p));
    out_.put("}");
  }
  out_.put("}");
}

// Splits the pending image into up to three objects that lie end to end. With a descriptor at 100
// to 110, a table up to 122 and data up to 200, the lengths are 10 for "image", 12 for
// "color_table" and 78 for "image_data".
void JsonListing::write_image(std::uint64_t end, bool cut) {
  const Image im = *f_.image;
  f_.image.reset();
  open_object("image");
  // The input ended inside the descriptor, so there are no fields to list and the object takes
  // what is left.
  if (!im.descriptor) {
    close_object(end, true);
    return;
  }
  const gifstream::ImageDescriptor& d = *im.descriptor;
  put_number("frame", im.frame);
  put_number("left", d.left);
  put_number("top", d.top);
  put_number("width", d.width);
  put_number("height", d.height);
  put_bool("interlaced", field(d.packed, gifstream::kInterlaceFlag) != 0);
  put_number("color_table_size", im.table_declared ? gifstream::color_table_entries(field(
                                                         d.packed, gifstream::kLocalColorTableSize))
                                                   : 0);
  put_key("lzw_min_code_size");
  if (im.code_size) {
    put_decimal(out_, *im.code_size);
  } else {
    out_.put("null");
  }
  put_number("data_length", im.data_length);
  put_number("sub_blocks", im.sub_blocks);
  put_shown_for(im);
  // The length covers the descriptor alone, but `cut` speaks for the whole image, so a complete
  // descriptor with broken data is marked cut here as well.
  close_object(im.descriptor_end, cut);

  std::uint64_t data_start = im.descriptor_end;
  if (im.table_declared) {
    data_start = im.table_end != 0 ? im.table_end : end;  // no code size: the table ran to the end
    if (data_start > im.descriptor_end) {
      open_object("color_table");
      put_number("entries", im.table_entries);
      out_.put(",\"scope\":\"local\"");
      close_object(data_start, data_start - im.descriptor_end < im.table_declared_bytes);
    }
  }
  // False when the input ended before the code size byte; the image then has no "image_data"
  // object.
  if (end > data_start) {
    open_object("image_data");
    put_number("frame", im.frame);
    put_number("lzw_min_code_size", im.code_size.value_or(0));
    put_number("data_length", im.data_length);
    put_number("sub_blocks", im.sub_blocks);
    close_object(end, cut);
  }
}

void JsonListing::graphic_control(const gifstream::GraphicControlExtension& unit) {
  settle();
  // Kept rather than written, because whether it was cut shows only from what comes next.
  f_.graphic_control = GraphicControl{f_.cursor, offset(), unit.block_size, unit};
  f_.cursor = offset();
  f_.pending_delay = unit.delay_time;
  f_.shown_control = unit;
}

void JsonListing::write_graphic_control(bool cut) {
  const GraphicControl g = *f_.graphic_control;
  f_.graphic_control.reset();
  // The start is passed because the cursor already stands past this block.
  open_object("graphic_control", g.start);
  put_number("block_size", g.block_size);
  // No unit means short_head() saw a block too small for the fields, and its size is then all
  // there is to list.
  if (g.unit) {
    const gifstream::GraphicControlExtension& unit = *g.unit;
    put_number("disposal", field(unit.packed, gifstream::kDisposalMethod));
    put_number("delay", unit.delay_time);
    put_key("transparent_index");
    if (field(unit.packed, gifstream::kTransparentColorFlag)) {
      put_decimal(out_, unit.transparent_color_index);
    } else {
      out_.put("null");
    }
    put_bool("user_input", field(unit.packed, gifstream::kUserInputFlag) != 0);
  }
  close_object(g.end, cut);
}

void JsonListing::comment_head() {
  settle();
  open_object("comment");
  put_key("text");
  // From here until close_text() the line is unfinished, and nothing but this text may go to out_.
  // finding() tests text_ for that reason.
  text_.emplace(out_);
}

void JsonListing::plain_text_head(const gifstream::PlainTextExtensionHead& head) {
  open_text(&head, head.block_size);
}

// `head` must reach the block size at index 2; the label is at index 1. The blocks are listed by
// that size without the fields they lack.
void JsonListing::short_head(std::span<const std::uint8_t> head) {
  if (head[1] == gifstream::kGraphicControlLabel) {
    settle();
    f_.graphic_control = GraphicControl{f_.cursor, offset(), head[2], std::nullopt};
    f_.cursor = offset();
    // f_.shown_control stays as it is, so for compositing an earlier whole control still holds,
    // while the duration gets nothing.
    f_.pending_delay.reset();  // no delay of its own: the frame after it has none
  } else if (head[1] == gifstream::kPlainTextLabel) {
    open_text(nullptr, head[2]);
  } else {
    open_application(head[1], head[2], nullptr);
  }
}

void JsonListing::open_text(const gifstream::PlainTextExtensionHead* head,
                            std::uint8_t block_size) {
  settle();
  open_object("plain_text");
  put_number("block_size", block_size);
  if (head != nullptr) {
    put_number("left", head->grid_left);
    put_number("top", head->grid_top);
    put_number("width", head->grid_width);
    put_number("height", head->grid_height);
    put_number("cell_width", head->cell_width);
    put_number("cell_height", head->cell_height);
    put_number("foreground_index", head->foreground_color_index);
    put_number("background_index", head->background_color_index);
  }
  put_key("text");
  text_.emplace(out_);
}

void JsonListing::text_sub_block(std::span<const std::uint8_t> sub_block) {
  text_->put(sub_block.subspan(1));
}

void JsonListing::close_text(std::uint64_t end, bool cut) {
  text_->finish("text");
  // Has to be asked before text_ is reset; the reset in turn comes before close_object(), which
  // may write held findings.
  put_bool("utf8", text_->well_formed());
  text_.reset();
  close_object(end, cut);
}

void JsonListing::netscape_head(const gifstream::ApplicationExtensionHead& head) {
  open_application(head.label, head.block_size, &head);
  // Set after open_application(), which starts a fresh f_.application.
  f_.application->looping =
      head.label == gifstream::kApplicationExtensionLabel && head.is_netscape_looping();
}

void JsonListing::other_application_head(const gifstream::ApplicationExtensionHead& head) {
  open_application(head.label, head.block_size, &head);
}

void JsonListing::open_application(std::uint8_t label, std::uint8_t block_size,
                                   const gifstream::ApplicationExtensionHead* head) {
  settle();
  f_.application.emplace();
  f_.application->start = f_.cursor;
  f_.application->label = label;
  f_.application->block_size = block_size;
  if (head != nullptr) f_.application->head = *head;
}

void JsonListing::loop_sub_block(const gifstream::LoopSubBlock& loop) {
  // An empty sub-block is not counted.
  if (loop.size != 0) {
    ++f_.application->sub_blocks;
    f_.application->data_length += loop.size;
  }
  if (f_.application->looping && loop.size >= gifstream::kLoopSubBlockSize &&
      loop.id == gifstream::kLoopSubBlockId) {
    f_.application->loop_count = loop.loop_count;
    // The summary keeps the first count in the file, while the extension's own object takes its
    // last: sub-blocks with 3 and then 7 give 3 in the summary and 7 in the object. A count of 0
    // is a value and differs from no count, listed as null.
    if (!f_.loop_count) f_.loop_count = loop.loop_count;
  }
}

void JsonListing::data_sub_block(std::span<const std::uint8_t> sub_block) {
  ++f_.application->sub_blocks;
  f_.application->data_length += sub_block[0];
}

// After a graphic control neither branch applies, and the control stays pending.
void JsonListing::extension_end(bool terminated) {
  if (text_) {
    close_text(offset(), !terminated);
  } else if (f_.application) {
    write_application(offset(), !terminated);
  }
}

void JsonListing::write_application(std::uint64_t end, bool cut) {
  const Application a = *f_.application;
  f_.application.reset();
  // Extensions with another label share this path, but their sub-block counts are not listed.
  if (a.label != gifstream::kApplicationExtensionLabel) {
    open_object("extension");
    put_number("label", a.label);
    close_object(end, cut);
    return;
  }
  open_object("application");
  if (a.head) {
    put_text("identifier", a.head->identifier);
    put_text("auth_code", a.head->authentication_code);
  } else {
    put_number("block_size", a.block_size);  // too small for them
  }
  put_number("sub_blocks", a.sub_blocks);
  put_number("data_length", a.data_length);
  if (a.looping) {
    put_key("loop_count");
    if (a.loop_count) {
      put_decimal(out_, *a.loop_count);
    } else {
      out_.put("null");
    }
  }
  close_object(end, cut);
}

// Remembered for fill_gap(), which needs the label to name the cut block.
void JsonListing::extension_cut_short(std::uint8_t label) { f_.cut_label = label; }

void JsonListing::unknown_block(std::uint8_t) {
  settle();
  f_.unexpected_start = f_.cursor;
}

void JsonListing::end_of_stream(std::uint64_t offset, bool trailer) {
  // At the end of the input, a graphic control before it may have been cut: end_file() tells.
  if (trailer) settle();
  // Comes before the trailer's object so that bytes not yet listed keep their place in front of
  // it.
  fill_gap(offset, kOk);
  if (!trailer) return;
  f_.trailer = true;
  open_object("trailer");
  // The trailer is a single byte at `offset`.
  close_object(offset + 1, false);
}

void JsonListing::rest_of_input(std::uint64_t, std::span<const std::uint8_t>) {
  settle();
  if (!f_.unexpected_start) f_.unexpected_start = f_.cursor;  // after a Header that is no GIF's
}

void JsonListing::close_unexpected(std::uint64_t end) {
  f_.unexpected_start.reset();
  if (end <= f_.cursor) return;
  open_object("unexpected");
  close_object(end, false);
}

// Lists the bytes from the cursor to `end` that no callback has claimed, naming them by the result
// the walk ended with. Does nothing when the cursor is already there.
void JsonListing::fill_gap(std::uint64_t end, Result result) {
  if (end <= f_.cursor) return;
  // Tested before the result, since a declared table is what follows the screen descriptor. With 2
  // bytes left the object has 0 entries, length 2, and is cut.
  if (f_.screen && f_.global_table_declared && !f_.global_table_listed) {
    f_.global_table_listed = true;  // not one whole entry
    open_object("color_table");
    put_number("entries", 0);
    out_.put(",\"scope\":\"global\"");
    close_object(end, true);
    return;
  }
  // Without a recorded label, 0 matches neither label tested below, so the names fall to
  // "plain_text" and "extension".
  const std::uint8_t label = f_.cut_label.value_or(0);
  switch (result) {
    case kScreenDescriptorShort:
      open_object("logical_screen");
      break;
    case kGraphicControlShort:
      open_object("graphic_control");
      break;
    case kTextExtensionShort:
      open_object(label == gifstream::kCommentLabel ? "comment" : "plain_text");
      break;
    case kApplicationHeadShort:
      if (label == gifstream::kApplicationExtensionLabel) {
        open_object("application");
      } else {
        open_object("extension");
        put_number("label", label);
      }
      break;
    case kExtensionLabelMissing:
      open_object("extension");
      break;
    default:
      open_object("unexpected");  // a Header that is no GIF's, or bytes before a read error
      close_object(end, false);
      return;
  }
  close_object(end, true);
}

// Writes what is still pending up to `end`. The graphic control goes first because it ends where
// the cursor stands and the others begin after it; closing it later would set the cursor back.
void JsonListing::close_open(std::uint64_t end, Result result) {
  if (f_.graphic_control) {
    write_graphic_control(result == kCutInsideBlock || result == kInputReadFailed);
  }
  if (text_) close_text(end, true);
  if (f_.application) write_application(end, true);
  // An image whose data the input cut off before they began is shown as giving no pixel.
  if (f_.image && f_.image->descriptor && !f_.image->composited) shown(0);
  if (f_.image) write_image(end, true);
  if (f_.unexpected_start) close_unexpected(end);
  // Catches bytes of a block too short to have been reported; after an image, text or application
  // was closed, the cursor is at `end` and this adds nothing.
  fill_gap(end, result);
}

void JsonListing::end_file(Result result) {
  close_open(offset(), result);
  // Findings at or past the end of the listed input have no later object to wait for, so the rest
  // goes out before the last line.
  write_held_findings(true);
  write_summary(result);
}

void JsonListing::write_summary(Result result) {
  out_.put("{\"file\":");
  out_.put(f_.file);
  out_.put(",\"summary\":true");
  put_number("schema_version", kJsonSchemaVersion);
  // close_open() has brought the cursor to the end of the input read, so it serves as the size.
  put_number("size", f_.cursor);
  put_key("version");
  if (f_.header) {
    textout::put_json_text(out_, "version", f_.header->version);
  } else {
    out_.put("null");
  }
  put_key("width");
  if (f_.screen) {
    put_decimal(out_, f_.screen->width);
    put_number("height", f_.screen->height);
  } else {
    out_.put("null,\"height\":null");
  }
  put_number("frames", f_.frames);
  put_number("duration", f_.duration);
  put_shown();
  put_key("loop_count");
  if (f_.loop_count) {
    put_decimal(out_, *f_.loop_count);
  } else {
    out_.put("null");
  }
  put_bool("trailer", f_.trailer);
  // The counts are left out when no check ran, so that zeros are not taken for a file without
  // findings.
  if (f_.checking) {
    put_number("errors", f_.found.errors);
    put_number("warnings", f_.found.warnings);
    put_number("notes", f_.found.notes);
  }
  put_number("result", result);
  out_.put("}\n");
}

// Takes the name itself and does not touch f_, so it works without begin_file().
void JsonListing::error(std::string_view name, std::string_view reason, Result result,
                        std::optional<std::uint64_t> offset) {
  out_.put("{\"file\":");
  textout::put_json_text(out_, "file", name);
  put_text("error", bytes_of(reason));
  if (offset) put_number("offset", *offset);
  put_number("result", result);
  out_.put("}\n");
}

void JsonListing::end_file_with_error(std::string_view reason, Result result) {
  // The read failure is passed whatever `result` is, which marks a pending graphic control as cut.
  // The error line then stands in place of the summary, and its offset is where the listing
  // stopped.
  close_open(offset(), kInputReadFailed);
  write_held_findings(true);
  out_.put("{\"file\":");
  out_.put(f_.file);
  put_text("error", bytes_of(reason));
  put_number("offset", f_.cursor);
  put_number("result", result);
  out_.put("}\n");
}

}  // namespace inspector
