/*
 * Turns the callbacks of a walk over a GIF stream into builder statements and notes what those
 * statements cannot reproduce. A block whose statement depends on later bytes is held in members
 * first: an image until its code size, a text until its chain ends, a looping extension until it
 * proves to be exactly that. The chain_ state tells the sub-block and end callbacks which head
 * they belong to, so a head must come before its sub-blocks and extension_end() after them.
 * finish() must run last, because it settles a pending image and reports the cut that note_cut()
 * remembered.
 */
#include "decompiler/script_listing.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "inspector/results.h"

namespace decompiler {

namespace {
using gifstream::field;

constexpr std::uint8_t kCtrlZ = 0x1A;
// Must not exceed the size of text_, since text_sub_block() clips its copies by this value alone.
constexpr std::size_t kMaxText = 254;

// The range from tab to carriage return takes in line feed, vertical tab and form feed, so with
// the blank there are six such characters.
constexpr bool is_white(std::uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A character that a script line hands to the builder unchanged.
bool line_carries(std::uint8_t c, bool last, Target target) {
  // A line feed would end the script line early and move the rest of the text into a line of its
  // own.
  if (c == '\n' || c == 0 || c == kCtrlZ) return false;
  if (c == '\r') return target == Target::kBuild16 && !last;  // a CR before the LF is dropped
  return true;
}

// A text field as the builder's word: the characters up to the first zero byte, zero-filled.
// False when the field is not such a word; `word` is then the nearest one.
bool field_word(std::span<const std::uint8_t> f, std::string& word) {
  word.clear();
  const std::size_t k = static_cast<std::size_t>(std::find(f.begin(), f.end(), 0) - f.begin());
  // A field that starts with a zero byte has no characters at all, so it cannot be an exact word.
  bool exact = k > 0;
  for (std::size_t i = 0; i < k; ++i) {
    std::uint8_t c = f[i];
    if (is_white(c) || c == kCtrlZ) {
      c = '_';
      exact = false;
    }
    word += static_cast<char>(c);
  }
  // Zeros after the word are the filling the builder adds anyway; anything else there would be
  // lost.
  if (std::any_of(f.begin() + static_cast<std::ptrdiff_t>(k), f.end(),
                  [](std::uint8_t c) { return c != 0; }))
    exact = false;
  // An empty word would leave the statement one value short, so a placeholder stands in for it.
  if (word.empty()) word.push_back('_');
  return exact;
}

std::string hex_byte(std::uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[b >> 4], kDigits[b & 15]};
}
}  // namespace

// Neither the output nor the note sink is owned; both must outlive the listing. With a null script
// the checks and notes still run and just the writing is skipped.
ScriptListing::ScriptListing(inspector::TextOut* script, NoteSink& notes, Target target)
    : out_(script), notes_(notes), target_(target) {}

void ScriptListing::put(std::string_view text) {
  if (out_ != nullptr) out_->put(text);
}

void ScriptListing::put_number(unsigned v) {
  if (out_ != nullptr) out_->put_unsigned(v);
}

void ScriptListing::put_sub_block_line(std::span<const std::uint8_t> sub_block) {
  if (out_ == nullptr || sub_block.empty()) return;
  // Entries are copied 4 bytes at a time but advance by 3, so the last copy reaches one byte past
  // the text and the reservation needs the extra byte. Two data bytes reserve 7, fill them all and
  // commit 6.
  char* p = out_->reserve(sub_block.size() * 3 + 1);  // each entry is copied as 4 bytes
  for (const std::uint8_t b : sub_block) {
    std::memcpy(p, inspector::kHexTable.entry[b].data(), 4);
    p += 3;
  }
  // Replaces the separator behind the last entry, which keeps the line free of a trailing blank.
  p[-1] = '\n';
  out_->commit(p);
}

// A table cut inside an entry loses its partial entry: 10 bytes give a count of 3. An empty span
// still gives a complete section with count 0.
void ScriptListing::put_color_table(std::span<const std::uint8_t> entries) {
  const std::size_t count = entries.size() / gifstream::kColorEntrySize;
  put("setrgbcolortable = ");
  put_number(static_cast<unsigned>(count));
  put("\n");
  // This loop writes into reserved memory directly, past the null check in put(), and so needs its
  // own.
  if (out_ != nullptr) {
    for (std::size_t i = 0; i < count; ++i) {
      char* p = out_->reserve(8);
      for (std::size_t c = 0; c < 3; ++c) {
        std::memcpy(p, inspector::kHexTable.entry[entries[3 * i + c]].data(), 2);
        p += 2;
      }
      *p++ = (i % 8 == 7 || i + 1 == count) ? '\n' : ' ';
      out_->commit(p);
    }
  }
  put("endset\n");
}

// Reports nothing yet, because the number of lost bytes is known only with the end of the stream;
// finish() makes the note. A later cut replaces an earlier one. The name is kept as a view, so
// pass a string literal or something else that outlives the listing.
void ScriptListing::note_cut(std::uint64_t offset, std::string_view block) {
  cut_offset_ = offset;
  cut_block_ = block;
}

// Called when something other than the Trailer follows the held comment: it was then an ordinary
// comment and needs its own statement. It has to run before the next block writes anything, or the
// two would change places.
void ScriptListing::release_signature() {
  if (!signature_pending_) return;
  signature_pending_ = false;
  put("setcomment = ");
  put(kBuilderSignature);
  put("\n");
}

void ScriptListing::signature(std::span<const std::uint8_t, 6> header, std::string_view) {
  put("setdocumentheader = ");
  put({reinterpret_cast<const char*>(header.data()), header.size()});
  put("\n");
}

void ScriptListing::logical_screen(std::uint64_t offset, std::span<const std::uint8_t, 7> d) {
  const auto lsd = gifstream::LogicalScreenDescriptor::decode(d);
  screen_seen_ = true;
  // Where a global color table would begin; end_of_stream() measures a table that did not arrive
  // from here.
  screen_end_ = offset + d.size();
  global_table_size_ = field(lsd.packed, gifstream::kGlobalColorTableSize);
  global_table_expected_ = field(lsd.packed, gifstream::kGlobalColorTableFlag) != 0;
  // The order of the values is fixed by the statement and differs from the byte order in the
  // descriptor: the packed fields come out one by one, with the table size first and its flag
  // last.
  put("setlogicalscreendescriptor = ");
  for (const unsigned v : {unsigned{lsd.width}, unsigned{lsd.height},
                           field(lsd.packed, gifstream::kGlobalColorTableSize),
                           field(lsd.packed, gifstream::kScreenSortFlag),
                           field(lsd.packed, gifstream::kColorResolution),
                           field(lsd.packed, gifstream::kGlobalColorTableFlag),
                           unsigned{lsd.background_color_index}}) {
    put_number(v);
    put(" ");
  }
  put_number(lsd.pixel_aspect_ratio);
  put("\n");
}

void ScriptListing::global_color_table(std::uint64_t offset,
                                       std::span<const std::uint8_t> entries) {
  global_table_seen_ = true;
  put_color_table(entries);
  // The size field says how many bytes the table should have; fewer means the file ended in it.
  if (entries.size() < gifstream::color_table_bytes(global_table_size_))
    note_cut(offset + entries.size(), "global color table");
}

// Only opens the image. The statement line ends with the code size, which arrives after the
// descriptor and any local table, so both are stored until then.
void ScriptListing::image_start(std::uint64_t offset) {
  release_signature();
  image_pending_ = true;
  image_has_descriptor_ = false;
  image_offset_ = offset;
  // Without this reset an image whose own table does not arrive would be written with the table of
  // the image before it.
  table_bytes_ = 0;
}

void ScriptListing::image_descriptor(std::uint64_t offset, std::span<const std::uint8_t, 10> d) {
  // Copied because write_image_statement() decodes it in a later callback.
  std::copy(d.begin(), d.end(), image_descriptor_.begin());
  image_has_descriptor_ = true;
  if (field(d[9], gifstream::kImageReserved) != 0)
    notes_.note(offset, "image descriptor with reserved bits set: the script writes them as 0");
}

void ScriptListing::local_color_table(std::uint64_t offset, std::span<const std::uint8_t, 10> d,
                                      std::span<const std::uint8_t> entries) {
  // The copy is limited to the room in table_, while the check below uses the full length of what
  // arrived.
  table_bytes_ = std::min(entries.size(), table_.size());
  std::copy_n(entries.begin(), table_bytes_, table_.begin());
  if (entries.size() < gifstream::color_table_bytes(field(d[9], gifstream::kLocalColorTableSize)))
    note_cut(offset + entries.size(), "local color table");
}

// Writes the stored descriptor and, when its flag is set, the stored table, which is an empty
// section if no table bytes came. Called by lzw_code_size(), or by finish() with 0 when the file
// ended before the code size.
void ScriptListing::write_image_statement(std::uint8_t code_size) {
  const auto id = gifstream::ImageDescriptor::decode(image_descriptor_);
  put("setimagedescriptor = ");
  for (const unsigned v :
       {unsigned{id.left}, unsigned{id.top}, unsigned{id.width}, unsigned{id.height},
        field(id.packed, gifstream::kLocalColorTableSize),
        field(id.packed, gifstream::kImageSortFlag), field(id.packed, gifstream::kInterlaceFlag),
        field(id.packed, gifstream::kLocalColorTableFlag)}) {
    put_number(v);
    put(" ");
  }
  put_number(code_size);
  put("\n");
  if (field(id.packed, gifstream::kLocalColorTableFlag) != 0)
    put_color_table({table_.data(), table_bytes_});
  // Keeps finish() from writing the same image a second time.
  image_pending_ = false;
}

void ScriptListing::lzw_code_size(std::uint64_t, std::uint8_t code_size) {
  write_image_statement(code_size);
  chain_ = Chain::kRaster;
}

void ScriptListing::raster_sub_block(std::uint64_t, std::span<const std::uint8_t> sub_block) {
  put_sub_block_line(sub_block);
}

// The section opened by the image statement is closed just for a complete chain; a cut one stays
// without endset, and the place is kept for finish().
void ScriptListing::raster_end(std::uint64_t offset, bool terminated) {
  chain_ = Chain::kNone;
  if (terminated) {
    put("endset\n");
  } else {
    note_cut(offset, "raster data");
  }
}

// The block size, reserved bits and terminator have no place in the statement. Each one that
// differs from what the builder writes gets its own note, so one block can cause three.
void ScriptListing::graphic_control(std::uint64_t offset, std::span<const std::uint8_t, 8> unit) {
  release_signature();
  const auto gce = gifstream::GraphicControlExtension::decode(unit);
  if (gce.block_size != gifstream::kGraphicControlBlockSize)
    notes_.note(offset, "graphic control extension with Block Size " +
                            std::to_string(gce.block_size) + ": the script writes 4");
  if (field(gce.packed, gifstream::kGraphicControlReserved) != 0)
    notes_.note(offset,
                "graphic control extension with reserved bits set: the script writes them as 0");
  if (gce.terminator != gifstream::kBlockTerminator)
    notes_.note(offset, "graphic control extension ending in " + hex_byte(gce.terminator) +
                            " for its Block Terminator: the script writes 00");
  put("setgraphiccontrolblock = ");
  for (const unsigned v :
       {field(gce.packed, gifstream::kTransparentColorFlag),
        field(gce.packed, gifstream::kUserInputFlag), field(gce.packed, gifstream::kDisposalMethod),
        unsigned{gce.delay_time}}) {
    put_number(v);
    put(" ");
  }
  put_number(gce.transparent_color_index);
  put("\n");
}

// Starts an empty text; the statement is written by write_text_block() once the chain has ended,
// when the whole text is known.
void ScriptListing::comment_head(std::uint64_t offset, std::span<const std::uint8_t, 2>) {
  release_signature();
  chain_ = Chain::kComment;
  block_offset_ = offset;
  text_size_ = text_total_ = 0;
  text_sub_blocks_ = 0;
}

void ScriptListing::plain_text_head(std::uint64_t offset, std::span<const std::uint8_t, 15> head) {
  release_signature();
  chain_ = Chain::kPlainText;
  block_offset_ = offset;
  // Kept for the grid, cell and color values, which go on the statement line before the text.
  std::copy(head.begin(), head.end(), plain_text_head_.begin());
  text_size_ = text_total_ = 0;
  text_sub_blocks_ = 0;
  if (head[2] != gifstream::kPlainTextBlockSize)
    notes_.note(offset, "plain text extension with Block Size " + std::to_string(head[2]) +
                            ": the script writes 12");
}

void ScriptListing::text_sub_block(std::uint64_t, std::span<const std::uint8_t> sub_block) {
  // The first byte is the sub-block's size, not text, so the span must not be empty.
  const auto data = sub_block.subspan(1);
  ++text_sub_blocks_;
  // Cannot wrap, since text_size_ stays at or below kMaxText. Sub-blocks of 200 and 100 characters
  // copy 200 and then 54, leaving text_size_ at 254 and text_total_ at 300; write_text_block()
  // sees the loss from that total.
  const std::size_t n = std::min(data.size(), kMaxText - text_size_);
  std::copy_n(data.begin(), n, text_.begin() + static_cast<std::ptrdiff_t>(text_size_));
  text_size_ += n;
  text_total_ += data.size();
}

// Needs chain_ still set to the kind of text, and changes text_ in place. The checks come in
// order: first what affects the whole block, then single characters, then the signature test on
// the text as it will be written.
void ScriptListing::write_text_block(bool terminated) {
  const bool comment = chain_ == Chain::kComment;
  const std::string kind = comment ? "comment" : "plain text";
  if (!terminated)
    notes_.note(block_offset_, "the file ends inside this " + kind + ": the script's " + kind +
                                   " gets a Block Terminator");
  if (comment && text_sub_blocks_ == 0 && target_ == Target::kBuild16) {
    notes_.note(block_offset_, "empty comment: the 16-bit builder refuses one; left out");
    return;
  }
  if (text_sub_blocks_ > 1)
    notes_.note(block_offset_, kind + " of " + std::to_string(text_sub_blocks_) +
                                   " sub-blocks: the script gives its text as one");
  if (text_total_ > kMaxText)
    notes_.note(block_offset_, kind + " text of " + std::to_string(text_total_) +
                                   " characters: the script keeps the first 254");
  bool replaced = false;
  for (std::size_t i = 0; i < text_size_; ++i) {
    // The position matters for a carriage return, which can pass inside a line but not at its end.
    if (!line_carries(text_[i], i + 1 == text_size_, target_)) {
      text_[i] = '?';
      replaced = true;
    }
  }
  if (replaced)
    notes_.note(block_offset_, kind +
                                   " text with a line feed, NUL, Ctrl-Z or carriage return "
                                   "that a script line cannot carry: written as '?'");
  // The value part of setcomment begins after the white space behind the separator.
  if (comment && text_size_ > 0 && is_white(text_[0])) {
    notes_.note(block_offset_, "comment beginning with white space: written as '?'");
    text_[0] = '?';
  }
  const std::string_view text(reinterpret_cast<const char*>(text_.data()), text_size_);
  if (comment) {
    // Held back only if the builder's own comment would have the same bytes, hence one sub-block
    // and a terminator. A text altered above cannot match, as the signature has no question mark.
    if (target_ == Target::kBuild32 && terminated && text_sub_blocks_ == 1 &&
        text == kBuilderSignature) {
      signature_pending_ = true;  // seteoi writes it back if the Trailer follows
      return;
    }
    put(text_size_ == 0 ? "setcomment =" : "setcomment = ");
    put(text);
    put("\n");
    return;
  }
  const auto pt = gifstream::PlainTextExtensionHead::decode(plain_text_head_);
  put("setplaintext = ");
  for (const unsigned v : {unsigned{pt.grid_left}, unsigned{pt.grid_top}, unsigned{pt.grid_width},
                           unsigned{pt.grid_height}, unsigned{pt.cell_width},
                           unsigned{pt.cell_height}, unsigned{pt.foreground_color_index}}) {
    put_number(v);
    put(" ");
  }
  put_number(pt.background_color_index);
  put("\n");
  put(text);
  put("\n");
}

// Opens a section: the sub-block lines and the endset must follow from the caller. In the head,
// byte 1 is the label, byte 2 the block size, bytes 3 to 10 the identifier and 11 to 13 the
// authentication code.
void ScriptListing::put_application_statement(std::span<const std::uint8_t, 14> head,
                                              std::uint64_t offset) {
  if (head[2] != gifstream::kApplicationBlockSize)
    notes_.note(offset, "application extension with Block Size " + std::to_string(head[2]) +
                            ": the script writes 11");
  std::string identifier, code;
  if (!field_word(head.subspan<3, 8>(), identifier))
    notes_.note(offset, "application identifier that is not one word: written as " + identifier);
  if (!field_word(head.subspan<11, 3>(), code))
    notes_.note(offset, "authentication code that is not one word: written as " + code);
  put("setapplicationextension = ");
  put(identifier);
  put(" ");
  put(code);
  put("\n");
}

bool ScriptListing::drop_unknown_label(std::uint64_t offset,
                                       std::span<const std::uint8_t, 14> head) {
  if (head[1] == gifstream::kApplicationExtensionLabel) return false;
  notes_.note(offset, "extension with label " + hex_byte(head[1]) +
                          ": the builder writes no such extension; left out");
  // Makes data_sub_block() and extension_end() pass over the rest of this extension without
  // writing.
  chain_ = Chain::kDropped;
  return true;
}

void ScriptListing::netscape_head(std::uint64_t offset, std::span<const std::uint8_t, 14> head,
                                  bool looping) {
  release_signature();
  block_offset_ = offset;
  if (drop_unknown_label(offset, head)) return;
  if (!looping) {
    put_application_statement(head, offset);
    chain_ = Chain::kApplication;
    return;
  }
  // Nothing is written yet: whether the short loop statement or the general one fits is known at
  // the end of the chain, or at the first further sub-block.
  std::copy(head.begin(), head.end(), netscape_head_.begin());
  loop_block_size_ = 0;
  chain_ = Chain::kNetscapeLoop;
}

void ScriptListing::loop_sub_block(std::uint64_t, std::span<const std::uint8_t, 4>,
                                   std::span<const std::uint8_t> sub_block) {
  if (sub_block.empty() || sub_block[0] == 0) return;  // the Block Terminator: the chain ends
  // Holds the sub-block with its size byte, so that it can be written as a normal line if the
  // short form does not fit.
  loop_block_size_ = std::min(sub_block.size(), loop_block_.size());
  std::copy_n(sub_block.begin(), loop_block_size_, loop_block_.begin());
}

void ScriptListing::other_application_head(std::uint64_t offset,
                                           std::span<const std::uint8_t, 14> head) {
  release_signature();
  block_offset_ = offset;
  if (drop_unknown_label(offset, head)) return;
  put_application_statement(head, offset);
  chain_ = Chain::kApplication;
}

void ScriptListing::data_sub_block(std::uint64_t, std::span<const std::uint8_t> sub_block) {
  if (chain_ == Chain::kNetscapeLoop) {
    // More than the loop sub-block: only the general statement writes it.
    put_application_statement(netscape_head_, block_offset_);
    put_sub_block_line({loop_block_.data(), loop_block_size_});
    chain_ = Chain::kApplication;
  }
  if (chain_ == Chain::kApplication) put_sub_block_line(sub_block);
}

void ScriptListing::extension_end(std::uint64_t offset, bool terminated) {
  const Chain chain = chain_;
  // Cleared first so that no return below leaves a finished chain open for later sub-blocks.
  chain_ = Chain::kNone;
  switch (chain) {
    case Chain::kComment:
    case Chain::kPlainText:
      chain_ = chain;  // write_text_block reads which one
      write_text_block(terminated);
      chain_ = Chain::kNone;
      return;
    case Chain::kNetscapeLoop: {
      const auto loop = gifstream::LoopSubBlock{};
      // The short statement carries nothing but the count, so everything else must have its
      // standard value; any deviation needs the general statement, which shows the bytes.
      const bool exact_loop = terminated && netscape_head_[2] == gifstream::kApplicationBlockSize &&
                              loop_block_size_ == loop.kSize && loop_block_[0] == loop.size &&
                              loop_block_[1] == loop.id;
      if (exact_loop) {
        put("setnetscapeloop = ");
        // The count is stored low byte first: 2C 01 is 300.
        put_number(gifstream::le16(loop_block_[2], loop_block_[3]));
        put("\n");
        return;
      }
      put_application_statement(netscape_head_, block_offset_);
      put_sub_block_line({loop_block_.data(), loop_block_size_});
      break;
    }
    case Chain::kApplication:
      break;
    default:
      return;
  }
  if (terminated) {
    put("endset\n");
  } else {
    note_cut(offset, "application extension");
  }
}

void ScriptListing::unknown_block(std::uint64_t offset, std::uint8_t introducer) {
  release_signature();
  notes_.note(offset, "a block that begins with " + hex_byte(introducer) +
                          ", which no GIF block does: the rest of the file is left out");
}

void ScriptListing::end_of_stream(std::uint64_t offset, bool trailer) {
  // The descriptor promised a table that did not arrive. This comes before seteoi because the
  // table section belongs right after the screen statement.
  if (global_table_expected_ && !global_table_seen_) {
    put_color_table({});  // the file ended before the table: an empty section compiles
    global_table_seen_ = true;
    // Bytes behind the descriptor are the start of the table and are lost; if there are none,
    // there is nothing to report.
    if (offset > screen_end_) note_cut(screen_end_, "global color table");
  }
  end_seen_ = true;
  end_offset_ = offset;
  end_is_trailer_ = trailer;
  if (!trailer) {
    // No seteoi will be written, so a held signature has to be written as its own comment.
    release_signature();
    return;
  }
  if (signature_pending_) {
    // With two signature comments in a row, the second one's head has already released the first,
    // so just the last is left to seteoi.
    signature_pending_ = false;  // seteoi writes it again
  } else if (target_ == Target::kBuild32) {
    notes_.note(offset,
                "the 32-bit builder writes its own comment before the Trailer; -16 "
                "gives the exact script");
  }
  put("seteoi\n");
}

void ScriptListing::finish(std::uint8_t walk_result, std::uint64_t input_size) {
  if (image_pending_) {
    if (image_has_descriptor_) {
      notes_.note(image_offset_,
                  "the file ends inside this image before its code size: the "
                  "script's image has a code size byte 0 that the file lacks");
      // Completes the statement so that the script compiles, although the file has no such byte.
      write_image_statement(0);
    } else {
      notes_.note(image_offset_, "the file ends inside this image descriptor: left out");
    }
  }
  switch (walk_result) {
    case inspector::kGraphicControlShort:
      notes_.note(input_size, "the file ends inside a graphic control extension: left out");
      break;
    case inspector::kTextExtensionShort:
      notes_.note(input_size, "the file ends inside a comment or plain text head: left out");
      break;
    case inspector::kExtensionLabelMissing:
      notes_.note(input_size, "the file ends after an Extension Introducer: left out");
      break;
    case inspector::kApplicationHeadShort:
      notes_.note(input_size, "the file ends inside an application extension head: left out");
      break;
    default:
      break;
  }
  // Zero can mean no cut because each cut lies behind the header. A cut at 100 in a file ending at
  // 130 reports 30 bytes; when both are equal nothing was lost and no note is made.
  if (end_seen_ && !end_is_trailer_ && cut_offset_ != 0 && end_offset_ > cut_offset_) {
    notes_.note(cut_offset_, "the file ends inside the " + std::string(cut_block_) + ": its last " +
                                 std::to_string(end_offset_ - cut_offset_) + " bytes are left out");
  }
  // The Trailer itself takes one byte: with it at 500 in an input of 510 bytes, 9 bytes follow,
  // starting at 501.
  if (end_seen_ && end_is_trailer_ && input_size > end_offset_ + 1) {
    notes_.note(end_offset_ + 1, std::to_string(input_size - end_offset_ - 1) +
                                     " bytes after the Trailer: left out");
  }
}

}  // namespace decompiler
