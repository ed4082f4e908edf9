#include "inspector/repair.h"

#include <optional>
#include <string>

#include "gifstream/blocks.h"
#include "gifstream/lzw_decoder.h"
#include "gifstream/reader.h"

namespace inspector {

std::uint64_t RepairTally::edits() const {
  std::uint64_t n = 0;
  for (const Mended& m : by_class) n += m.edits;
  return n;
}
std::uint64_t RepairTally::deleted() const {
  std::uint64_t n = 0;
  for (const Mended& m : by_class) n += m.deleted;
  return n;
}
std::uint64_t RepairTally::inserted() const {
  std::uint64_t n = 0;
  for (const Mended& m : by_class) n += m.inserted;
  return n;
}

namespace {

using gifstream::field;
using gifstream::Reader;

constexpr std::uint8_t kTrailerByte = gifstream::kTrailer;
constexpr std::array<std::uint8_t, 2> kChainEnd = {gifstream::kBlockTerminator,
                                                   gifstream::kTrailer};
// A looping extension's head up to the id of its first sub-block.
constexpr std::size_t kLoopIdAhead = 3 + gifstream::kApplicationBlockSize + 1;

std::string bytes_word(std::uint64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

std::string hex_byte(std::uint8_t b) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[b >> 4] + kDigits[b & 15];
}

// Where another block may begin: an introducer, a Trailer, or the end of the input.
bool block_may_begin(int byte) {
  return byte < 0 || byte == gifstream::kImageSeparator ||
         byte == gifstream::kExtensionIntroducer || byte == gifstream::kTrailer;
}

// The Block Size that the head of an extension of `label` has, 0 for a label without one.
std::uint8_t fixed_block_size(std::uint8_t label) {
  switch (label) {
    case gifstream::kGraphicControlLabel:
      return gifstream::kGraphicControlBlockSize;
    case gifstream::kPlainTextLabel:
      return gifstream::kPlainTextBlockSize;
    case gifstream::kApplicationExtensionLabel:
      return gifstream::kApplicationBlockSize;
    default:
      return 0;
  }
}

std::string_view extension_name(std::uint8_t label) {
  switch (label) {
    case gifstream::kGraphicControlLabel:
      return "Graphic Control Extension";
    case gifstream::kPlainTextLabel:
      return "Plain Text Extension";
    case gifstream::kCommentLabel:
      return "Comment Extension";
    case gifstream::kApplicationExtensionLabel:
      return "Application Extension";
    default:
      return "extension";
  }
}

class Repairer {
 public:
  Repairer(Reader& in, gifstream::ByteSink& out, EditSink& edits, RepairTally& tally,
           RasterTap* tap)
      : in_(in), out_(out), edits_(edits), tally_(tally), tap_(tap) {}

  void run() {
    std::array<std::uint8_t, gifstream::Header::kSize> header{};
    const gifstream::HeaderRead read = gifstream::read_header(in_, header);
    if (read != gifstream::HeaderRead::kKnownVersion &&
        read != gifstream::HeaderRead::kOtherVersion)
      return;
    tally_.gif = true;
    write(header);
    if (!screen() || !global_table()) {
      copy_rest();  // nothing to cut back to: left as it is
      return;
    }
    for (bool more = true; more;) {
      const int introducer = in_.peek();
      switch (introducer) {
        case -1:
          missing_trailer();
          more = false;
          break;
        case gifstream::kTrailer:
          trailer();
          more = false;
          break;
        case gifstream::kImageSeparator:
          more = image();
          break;
        case gifstream::kExtensionIntroducer:
          more = extension();
          break;
        default:
          more = unknown_block();
      }
    }
  }

 private:
  // The output and the edits.
  void write(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    tally_.output_bytes += bytes.size();
    (void)out_.write(bytes);  // the sink keeps its first failure for the run
  }
  void begin(std::uint64_t offset, RepairClass c) {
    class_ = c;
    ++tally_.by_class[static_cast<std::size_t>(c)].edits;
    edits_.begin(offset, kRepairCheckNames[static_cast<std::size_t>(c)]);
  }
  void remove(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    tally_.by_class[static_cast<std::size_t>(class_)].deleted += bytes.size();
    edits_.deleted(bytes);
  }
  void insert(std::span<const std::uint8_t> bytes) {
    tally_.by_class[static_cast<std::size_t>(class_)].inserted += bytes.size();
    edits_.inserted(bytes);
    write(bytes);
  }
  void remove_byte(std::uint8_t b) { remove({&b, 1}); }
  void insert_byte(std::uint8_t b) { insert({&b, 1}); }
  // Sets the byte the input holds next to `to`, as one edit.
  void set_byte(RepairClass c, std::uint8_t to, std::string_view why) {
    begin(in_.position(), c);
    remove(in_.take(1));
    insert_byte(to);
    edits_.end(why);
  }

  void copy_rest() {
    for (auto bytes = in_.take(Reader::kBufferSize); !bytes.empty();
         bytes = in_.take(Reader::kBufferSize))
      write(bytes);
  }
  // Deletes what is left of the input into the open edit; the count deleted.
  std::uint64_t remove_rest() {
    std::uint64_t n = 0;
    for (auto bytes = in_.take(Reader::kBufferSize); !bytes.empty();
         bytes = in_.take(Reader::kBufferSize)) {
      n += bytes.size();
      remove(bytes);
    }
    return n;
  }

  bool screen() {
    constexpr std::size_t kSize = gifstream::LogicalScreenDescriptor::kSize;
    const auto bytes = in_.take(kSize);
    write(bytes);
    if (bytes.size() < kSize) return false;
    screen_ = gifstream::LogicalScreenDescriptor::decode(bytes.first<kSize>());
    return true;
  }
  bool global_table() {
    if (!field(screen_.packed, gifstream::kGlobalColorTableFlag)) return true;
    const auto table =
        gifstream::read_color_table(in_, field(screen_.packed, gifstream::kGlobalColorTableSize));
    write(table.entries);
    write(table.partial);
    return !table.cut;
  }

  // no-trailer: the input ends where a block may begin.
  void missing_trailer() {
    begin(in_.position(), RepairClass::kNoTrailer);
    insert_byte(kTrailerByte);
    edits_.end("the file ends where a block could begin, with no Trailer: one is appended");
  }

  // after-trailer: the Trailer is copied, and whatever follows it cut.
  void trailer() {
    write(in_.take(1));
    if (in_.peek() < 0) return;
    begin(in_.position(), RepairClass::kAfterTrailer);
    const std::uint64_t n = remove_rest();
    edits_.end(bytes_word(n) + (n == 1 ? " follows" : " follow") + " the Trailer: cut");
  }

  // truncated: the block that begins at the input's position runs past its end. It is cut, and
  // a Trailer ends the file; false, since the input is over.
  bool cut_back(std::string_view what) {
    begin(in_.position(), RepairClass::kTruncated);
    const std::uint64_t n = remove_rest();
    insert_byte(kTrailerByte);
    edits_.end("the file ends inside " + std::string(what) + " that begins here: its " +
               bytes_word(n) + " are cut, and a Trailer ends the file");
    return false;
  }

  // A chain to its Block Terminator, copied (or, when `removed`, deleted into the open edit);
  // false when the input ends inside it, and then the copy's chain is closed and the file ends
  // with a Trailer. A size byte that has the chain run over the blocks after it is set
  // (resync_chain), and with `terminators` a terminator that no block follows too
  // (terminator_resync).
  bool chain(std::string_view what, bool removed = false, bool terminators = true) {
    std::optional<Resync> resync;
    if (!removed) resync = resync_chain();
    const std::uint64_t start = in_.position();
    for (;;) {
      const std::uint64_t at = in_.position();
      if (resync && at - start == resync->ahead) {
        const int size = in_.peek();
        set_byte(RepairClass::kTruncated, resync->size,
                 std::string(what) + " run to the end of the file, over the blocks after them: " +
                     "this size byte, " + std::to_string(size) + ", is set to " +
                     std::to_string(resync->size) + ", so that a Block Terminator ends them " +
                     "where a block follows");
        write(in_.take(resync->size));
        resync.reset();
        continue;
      }
      if (!removed && terminators && in_.peek() == gifstream::kBlockTerminator &&
          !block_may_begin(in_.peek(1))) {
        if (const std::optional<std::uint8_t> size = terminator_resync()) {
          set_byte(RepairClass::kNoBlock, *size,
                   "the byte after this Block Terminator of " + std::string(what) +
                       " begins no block, and " + std::to_string(*size) +
                       " bytes on a Block Terminator is followed by a block: it is a size byte "
                       "set to 0, and is set to " +
                       std::to_string(*size));
          write(in_.take(*size));
          continue;
        }
      }
      std::span<const std::uint8_t> bytes;
      const gifstream::SubBlockRead r = gifstream::read_sub_block(in_, bytes);
      if (r != gifstream::SubBlockRead::kCut) {
        removed ? remove(bytes) : write(bytes);
        if (r == gifstream::SubBlockRead::kTerminator) return true;
        continue;
      }
      if (removed) {
        remove(bytes);
        insert_byte(kTrailerByte);
        edits_.end(std::string(what) +
                   ", which the file ends inside: cut, and a Trailer ends "
                   "the file");
        return false;
      }
      if (bytes.size() > 1) {
        // The bytes of a last sub-block cut short stay: its size byte counts them.
        const auto held = static_cast<std::uint8_t>(bytes.size() - 1);
        begin(at, RepairClass::kTruncated);
        remove(bytes.first(1));
        insert_byte(held);
        edits_.end("the file ends inside this sub-block of " + std::string(what) +
                   ": its size byte is set to the " + bytes_word(held) + " it holds");
        write(bytes.subspan(1));
        begin(in_.position(), RepairClass::kTruncated);
      } else {
        begin(at, RepairClass::kTruncated);
        remove(bytes);  // a lone size byte, or nothing
      }
      insert(kChainEnd);
      edits_.end("the file ends inside " + std::string(what) +
                 ": a Block Terminator closes them, and a Trailer ends the file");
      return false;
    }
  }

  // A sub-block whose size byte, set to `size`, ends a chain where a block follows.
  struct Resync {
    std::size_t ahead;  // of its size byte, from the chain's first
    std::uint8_t size;
  };
  // For a chain that begins at the input's position and that the input ends inside, all in
  // view: the first of its sub-blocks whose size byte, set to a count from 1 to 255, makes the
  // byte after its data a Block Terminator that a block follows. A size byte that a change
  // made too large or too small, or a byte lost or added, has the chain swallow the blocks
  // after it; this gives them back with one byte's edit.
  std::optional<Resync> resync_chain() {
    const gifstream::ChainExtent extent = gifstream::scan_chain(in_, 0);
    if (extent.end != gifstream::ChainEnd::kInsideSubBlock &&
        extent.end != gifstream::ChainEnd::kAtBoundary)
      return std::nullopt;
    for (std::size_t at = 0;;) {
      const int size = in_.peek(at);
      if (size <= 0) return std::nullopt;
      for (std::size_t k = 1; k <= gifstream::kMaxSubBlockData; ++k) {
        const int byte = in_.peek(at + 1 + k);
        if (byte < 0) break;
        if (byte == gifstream::kBlockTerminator && k != static_cast<std::size_t>(size) &&
            block_found(at + 2 + k))
          return Resync{at, static_cast<std::uint8_t>(k)};
      }
      at += static_cast<std::size_t>(size) + 1;
    }
  }

  // For a Block Terminator at the input's position that no block follows: the least count
  // from 1 to 255 after which a Block Terminator that a block follows lies, as a size byte set
  // to 0 leaves its sub-block; null for none in view.
  std::optional<std::uint8_t> terminator_resync() {
    for (std::size_t k = 1; k <= gifstream::kMaxSubBlockData; ++k) {
      const int byte = in_.peek(1 + k);
      if (byte < 0) return std::nullopt;
      if (byte == gifstream::kBlockTerminator && block_found(2 + k))
        return static_cast<std::uint8_t>(k);
    }
    return std::nullopt;
  }

  // The chain of a graphic control block, which holds no data sub-block, that runs to the end
  // of the file in view: the bytes before the first Block Terminator that a block follows are
  // cut, as bytes a change added or left there.
  void cut_before_terminator(std::string_view what) {
    const gifstream::ChainExtent extent = gifstream::scan_chain(in_, 0);
    if (extent.end != gifstream::ChainEnd::kInsideSubBlock &&
        extent.end != gifstream::ChainEnd::kAtBoundary)
      return;
    for (std::size_t k = 1; k <= gifstream::kMaxSubBlockData; ++k) {
      const int byte = in_.peek(k);
      if (byte < 0) return;
      if (byte != gifstream::kBlockTerminator || !block_found(k + 1)) continue;
      begin(in_.position(), RepairClass::kTruncated);
      remove(in_.take(k));
      edits_.end(std::string(what) +
                 " run to the end of the file, over the blocks after them: " + "the " +
                 bytes_word(k) + " before the first Block Terminator that a block follows are cut");
      return;
    }
  }

  bool image() {
    constexpr std::size_t kDescriptor = gifstream::ImageDescriptor::kSize;
    if (in_.peek(kDescriptor - 1) < 0) return cut_back("the Image Descriptor");
    const auto packed = static_cast<std::uint8_t>(in_.peek(kDescriptor - 1));
    const std::size_t head =
        kDescriptor +
        (field(packed, gifstream::kLocalColorTableFlag)
             ? gifstream::color_table_bytes(field(packed, gifstream::kLocalColorTableSize))
             : 0);
    if (in_.peek(head) < 0) return cut_back("the image");
    const auto descriptor = gifstream::ImageDescriptor::decode(in_.at_hand(0).first<kDescriptor>());
    const auto code_size = static_cast<std::uint8_t>(in_.peek(head));
    std::optional<std::uint8_t> mended;
    if (code_size < gifstream::kLzwMinCodeSizeLow || code_size > gifstream::kLzwMinCodeSizeHigh)
      mended = clean_code_size(head + 1, std::uint64_t{descriptor.width} * descriptor.height);
    write(in_.take(head));
    if (mended) {
      set_byte(RepairClass::kCodeSize, *mended,
               "the LZW minimum code size is " + std::to_string(code_size) +
                   ", outside 2 to 8, and the image data decode cleanly with " +
                   std::to_string(*mended) + " alone: it is set to " + std::to_string(*mended));
    } else {
      write(in_.take(1));
    }
    // Every chain of the copy ends with a Block Terminator (chain() closes one cut short).
    if (tap_)
      tap_->image(tally_.output_bytes, mended.value_or(code_size),
                  std::uint64_t{descriptor.width} * descriptor.height);
    return chain("the image data");
  }

  // The one LZW minimum code size from 2 to 8 with which the image data, whose first size byte
  // is `ahead` bytes on, decode cleanly as far as the reader looks ahead: a clear code first, no
  // code beyond the table, no pixel beyond the image's and, where the data end in view, an end
  // code once the image is full. Null when none or more than one does.
  std::optional<std::uint8_t> clean_code_size(std::size_t ahead, std::uint64_t pixels) {
    std::optional<std::uint8_t> found;
    for (unsigned size = gifstream::kLzwMinCodeSizeLow; size <= gifstream::kLzwMinCodeSizeHigh;
         ++size) {
      gifstream::LzwDecoder decoder(size, pixels);
      bool whole = false;
      for (std::size_t at = ahead; at < Reader::kBufferSize;) {
        const int n = in_.peek(at);
        if (n <= 0) {
          whole = n == 0;
          break;
        }
        const std::size_t last = at + static_cast<std::size_t>(n);
        if (last >= Reader::kBufferSize || in_.peek(last) < 0) break;
        (void)decoder.feed(in_.at_hand(at + 1).first(static_cast<std::size_t>(n)));
        at = last + 1;
      }
      (void)decoder.finish();
      using gifstream::LzwFaultKind;
      const bool clean = decoder.began_with_clear() &&
                         !decoder.fault(LzwFaultKind::kCodeBeyondTable) &&
                         !decoder.fault(LzwFaultKind::kTooManyPixels) &&
                         (!whole || (!decoder.fault(LzwFaultKind::kTooFewPixels) &&
                                     !decoder.fault(LzwFaultKind::kNoEndCode)));
      if (!clean) continue;
      if (found) return std::nullopt;
      found = static_cast<std::uint8_t>(size);
    }
    return found;
  }

  bool extension() {
    const int label = in_.peek(1);
    if (label < 0) return cut_back("the extension");
    const auto l = static_cast<std::uint8_t>(label);
    const std::string what = "the sub-blocks of the " + std::string(extension_name(l));
    if (l == gifstream::kCommentLabel) {
      write(in_.take(2));
      return chain(what);
    }
    const int block_size = in_.peek(2);
    if (block_size < 0 || in_.peek(2 + static_cast<std::size_t>(block_size)) < 0)
      return cut_back("the head of the " + std::string(extension_name(l)));
    const auto size = static_cast<std::uint8_t>(block_size);
    const std::uint8_t want = fixed_block_size(l);
    const bool set_size =
        want != 0 && size != 0 && size != want && frames_well(want) && !frames_well(size);
    const std::uint8_t framed = set_size ? want : size;
    if (l == gifstream::kApplicationExtensionLabel && framed == want && loops_here()) {
      if (first_loop_) {
        begin(in_.position(), RepairClass::kLoopTwice);
        const std::string first = std::to_string(*first_loop_);
        remove(in_.take(3 + std::size_t{size}));
        if (!chain("a second loop extension", true)) return false;
        edits_.end("a second loop extension; the first is at byte " + first + ": cut");
        return true;
      }
      first_loop_ = in_.position();
    }
    if (set_size) {
      write(in_.take(2));
      set_byte(RepairClass::kBlockSize, want,
               "the Block Size of the " + std::string(extension_name(l)) + " is " +
                   std::to_string(size) + ", which frames its bytes otherwise than " +
                   std::to_string(want) + " does: it is set to " + std::to_string(want));
      write(in_.take(want));
    } else {
      write(in_.take(3 + std::size_t{size}));
    }
    if (l == gifstream::kGraphicControlLabel) cut_before_terminator(what);
    // A graphic control or application extension has no data sub-block that a terminator
    // could have been: decoders refuse one after a graphic control head.
    return chain(what, false, l == gifstream::kPlainTextLabel);
  }

  // The extension at the input's position framed by a head of Block Size `size`: its chain ends
  // in view, and where a block may begin.
  bool frames_well(std::uint8_t size) {
    const std::size_t ahead = 3 + std::size_t{size};
    const gifstream::ChainExtent chain = gifstream::scan_chain(in_, ahead);
    return chain.end == gifstream::ChainEnd::kTerminated &&
           block_may_begin(in_.peek(ahead + chain.bytes));
  }

  // The application extension at the input's position, of Block Size 11, is a looping one.
  bool loops_here() {
    if (in_.peek(kLoopIdAhead) < 0 || in_.peek(kLoopIdAhead - 1) == 0) return false;
    const auto head = gifstream::ApplicationExtensionHead::decode(
        in_.at_hand(0).first<gifstream::ApplicationExtensionHead::kSize>());
    return head.is_netscape_looping() && in_.peek(kLoopIdAhead) == gifstream::kLoopSubBlockId;
  }

  // unknown-block: the bytes from here to where the next block is found are cut; with none,
  // to the end of the input, and a Trailer ends the file.
  bool unknown_block() {
    const std::uint64_t at = in_.position();
    const auto first = static_cast<std::uint8_t>(in_.peek());
    begin(at, RepairClass::kNoBlock);
    std::uint64_t n = 0;
    for (;;) {
      remove(in_.take(1));
      ++n;
      if (in_.peek() < 0) {
        insert_byte(kTrailerByte);
        edits_.end("byte " + hex_byte(first) + " begins no block, nor does any byte after it: " +
                   "the " + bytes_word(n) + " to the end are cut, and a Trailer ends the file");
        return false;
      }
      if (block_found()) {
        edits_.end("byte " + hex_byte(first) + " begins no block: the " + bytes_word(n) +
                   " up to the next block, at byte " + std::to_string(in_.position()) +
                   ", are cut");
        return true;
      }
    }
  }

  // A block begins `ahead` bytes on from the input's position, as far as its bytes in view show: a
  // Trailer that ends the input; an extension of a known label whose head has its Block Size, or an
  // image within the logical screen with a code size of 2 to 8, whose chain ends in view where a
  // block may begin, or runs out of view or to the end of the input (not a comment's: its two
  // bytes alone are no sign).
  bool block_found(std::size_t ahead = 0) {
    const auto at = [&](std::size_t i) { return in_.peek(ahead + i); };
    const int byte = at(0);
    if (byte == gifstream::kTrailer) return at(1) < 0;
    std::size_t chain_at = 0;
    bool comment = false;
    if (byte == gifstream::kImageSeparator) {
      constexpr std::size_t kDescriptor = gifstream::ImageDescriptor::kSize;
      if (at(kDescriptor - 1) < 0) return false;
      const auto d = gifstream::ImageDescriptor::decode(in_.at_hand(ahead).first<kDescriptor>());
      if (d.width == 0 || d.height == 0) return false;
      if (screen_.width != 0 && screen_.height != 0 &&
          (d.left + d.width > screen_.width || d.top + d.height > screen_.height))
        return false;
      chain_at =
          kDescriptor +
          (field(d.packed, gifstream::kLocalColorTableFlag)
               ? gifstream::color_table_bytes(field(d.packed, gifstream::kLocalColorTableSize))
               : 0);
      const int code_size = at(chain_at);
      if (code_size < static_cast<int>(gifstream::kLzwMinCodeSizeLow) ||
          code_size > static_cast<int>(gifstream::kLzwMinCodeSizeHigh))
        return false;
      ++chain_at;
    } else if (byte == gifstream::kExtensionIntroducer) {
      const int label = at(1);
      if (label < 0) return false;
      const auto l = static_cast<std::uint8_t>(label);
      comment = l == gifstream::kCommentLabel;
      if (comment) {
        chain_at = 2;
      } else {
        const std::uint8_t want = fixed_block_size(l);
        if (want == 0 || at(2) != want) return false;
        chain_at = 3 + std::size_t{want};
      }
    } else {
      return false;
    }
    const gifstream::ChainExtent chain = gifstream::scan_chain(in_, ahead + chain_at);
    if (chain.end == gifstream::ChainEnd::kTerminated)
      return block_may_begin(at(chain_at + chain.bytes));
    return !comment;
  }

  Reader& in_;
  gifstream::ByteSink& out_;
  EditSink& edits_;
  RepairTally& tally_;
  RasterTap* tap_;
  RepairClass class_ = RepairClass::kNoTrailer;  // of the open edit
  gifstream::LogicalScreenDescriptor screen_{};
  std::optional<std::uint64_t> first_loop_;
};

}  // namespace

RepairTally repair_stream(gifstream::ByteSource& input, gifstream::ByteSink& out, EditSink& edits,
                          RasterTap* tap) {
  RepairTally tally;
  Reader in(input);
  Repairer(in, out, edits, tally, tap).run();
  tally.input_bytes = in.position();
  return tally;
}

}  // namespace inspector
