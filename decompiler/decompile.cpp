/*
 * Walks a GIF once from front to back and writes script statements that stand for its bytes.
 * read_prologue takes the header and screen descriptor and must succeed before write_script, which
 * then loops over the blocks until the input or the walk ends. A block is judged by peeking into
 * the reader's look-ahead, and its bytes are consumed once its form is settled: a specific
 * statement, a general one with sub-block lines, or raw bytes when no statement can carry them. An
 * optional scout answers questions about data past the look-ahead. The read position, the frame
 * and block counts and the end flag are shared by all these steps.
 */
#include "decompiler/decompile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>

#include "builder/language.h"
#include "builder/scan.h"
#include "builder/script_reader.h"
#include "builder/statement.h"
#include "decompiler/pixel_rows.h"
#include "decompiler/script_out.h"
#include "gifstream/blocks.h"
#include "gifstream/reader.h"

namespace decompiler {

const builder::Profile& profile_of(Target target) {
  return target == Target::kBuild16 ? builder::kBuild16 : builder::kBuild32;
}

std::string_view program_of(Target target) {
  return target == Target::kBuild16 ? "vornik16" : "vornik";
}

namespace {

using gifstream::ChainEnd;
using gifstream::ChainExtent;
using gifstream::field;
using gifstream::Reader;

// How far the walk can look ahead of what it has consumed.
constexpr std::size_t kWindow = Reader::kBufferSize;
// A block this small is looked at whole before its statement is chosen.
constexpr std::size_t kSmallBlock = 1024;

// The nine values of an image statement, in the order the builder takes them.
void image_values(ScriptOut& out, const gifstream::ImageDescriptor& id, unsigned code_size) {
  out.values(
      {id.left, id.top, id.width, id.height, field(id.packed, gifstream::kLocalColorTableSize),
       field(id.packed, gifstream::kImageSortFlag), field(id.packed, gifstream::kInterlaceFlag),
       field(id.packed, gifstream::kLocalColorTableFlag), code_size});
}

// A text field the builder writes from one word: characters up to the first zero byte, then
// zeros only.
bool is_one_word(std::span<const std::uint8_t> f) {
  // A field with no zero byte is judged whole, since the search then returns its end. "ABC" padded
  // with five zeros passes; "AB", a zero and then "C" fails, because the zeros must run to the
  // end; "XMP Data" fails for its space; and a field that begins with a zero fails as an empty
  // word.
  const auto nul = std::find(f.begin(), f.end(), 0);
  if (nul == f.begin()) return false;
  if (std::any_of(nul, f.end(), [](std::uint8_t c) { return c != 0; })) return false;
  return std::none_of(f.begin(), nul, [](std::uint8_t c) {
    return builder::is_space(static_cast<char>(c)) ||
           c == static_cast<std::uint8_t>(builder::kCtrlZ);
  });
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// 21 FE, one sub-block of the 32-bit build's comment text, 00.
bool is_signature_comment(std::span<const std::uint8_t> b) {
  // The four bytes beside the text are introducer, label, length and terminator. The size test
  // comes first and keeps the indexes in range. The last byte is not tested here: the caller
  // passes an extension whose chain it has already found terminated.
  const std::size_t n = builder::kSignatureText.size();
  return b.size() == n + 4 && b[1] == gifstream::kCommentLabel && b[2] == n &&
         as_text(b.subspan(3, n)) == builder::kSignatureText;
}

// The bytes of a regular file from an offset on, read through the scout.
class ScoutSource final : public gifstream::ByteSource {
 public:
  ScoutSource(ChainScout& scout, std::uint64_t offset) : scout_(scout), at_(offset) {}
  // Keeps an offset of its own, so reading here leaves the walk's reader where it is.
  std::size_t read_some(std::span<std::uint8_t> out) override {
    const std::size_t got = scout_.read_at(at_, out);
    at_ += got;
    return got;
  }

 private:
  ChainScout& scout_;
  std::uint64_t at_;
};

// The chain at the reader, consumed.
class ReaderChain final : public ChainBlocks {
 public:
  explicit ReaderChain(Reader& in) : in_(in) {}
  bool next(std::span<const std::uint8_t>& data) override {
    // A terminator, a cut chain and a failed read all end the iteration alike. The span handed out
    // points into block_ and holds only until the next call, which overwrites it.
    if (gifstream::read_sub_block(in_, block_) != gifstream::SubBlockRead::kData) return false;
    data = {block_.data() + 1, block_[0]};
    return true;
  }

 private:
  Reader& in_;
  gifstream::SubBlockBuffer block_{};
};

}  // namespace

// One pass over one GIF. Methods that write a block expect the reader at that block's first byte
// and leave it after the last byte they took, so a peek offset is valid only until the next
// consume.
class Decompiler::Walk {
 public:
  Walk(gifstream::ByteSource& gif, Target target, NoteSink& notes, ChainScout* scout,
       ScriptForm form)
      : in_(gif),
        target_(target),
        profile_(profile_of(target)),
        notes_(notes),
        scout_(scout),
        form_(form) {}

  Start read_prologue();
  Decompiled write_script(textout::TextOut& text, const ScriptHead& head);

 private:
  void write_head(const ScriptHead& head);
  void global_color_table();
  void image();
  void extension();
  void trailer();
  void after_trailer();
  // Consumes the chain at the input as section lines, the stray zeros after its terminator
  // as 00 lines, and endset for the terminator.
  void section();
  // The next n bytes, or all of the input when n is 0, in one setrawbytes section.
  void raw(std::uint64_t n, std::string_view hint);
  // The chain at the input, as raw lines, inside a setrawbytes section already begun.
  void raw_chain();
  void consume(std::size_t n);
  // A copy of the next n <= kSmallBlock bytes, consumed or not.
  std::span<const std::uint8_t> look(std::size_t n);
  bool specific_extension(std::span<const std::uint8_t> block);
  bool chain_ends_inside(std::size_t ahead, ChainExtent extent);
  // The image as pixel rows, the walk at its descriptor; else why not, and nothing consumed.
  std::string pixel_image(std::size_t head, ChainExtent chain, const std::string& frame);
  // The first pass of pixel rows over the chain that `chain` begins with: the same bytes as the
  // walk's, read apart so that the walk's input stays where it is.
  std::string plan_pixels(const PixelImage& image, gifstream::ByteSource& chain);
  // The Local Color Table after a consumed descriptor, whole in the look-ahead; consumed.
  std::span<const std::uint8_t> local_color_table(std::uint8_t packed);

  Reader in_;
  Target target_;
  const builder::Profile& profile_;
  NoteSink& notes_;
  // Null when the input cannot be read at an offset; questions about data past the look-ahead then
  // stay unanswered.
  ChainScout* scout_;
  ScriptForm form_;
  // Made for the first image tried as pixel rows, then used again for later ones.
  std::unique_ptr<PixelRows> pixel_rows_;
  // Points to a local of write_script, so the writing methods may run only from there.
  ScriptOut* out_ = nullptr;
  std::array<std::uint8_t, gifstream::Header::kSize> header_{};
  std::array<std::uint8_t, gifstream::LogicalScreenDescriptor::kSize> screen_{};
  // Storage behind look(): the next call overwrites what an earlier span shows.
  std::array<std::uint8_t, kSmallBlock> small_{};
  gifstream::SubBlockBuffer block_{};
  // Images met so far, including those written as raw bytes, so that hints number frames as they
  // stand in the file.
  std::uint64_t frames_ = 0;
  std::uint64_t blocks_ = 0;
  bool at_end_ = false;
};

// Fills header_ and screen_, which write_script and the color table code read later. A descriptor
// cut short by the end of the input means the input is not a GIF, while the same short read after
// a read error is reported as a failure.
Start Decompiler::Walk::read_prologue() {
  switch (gifstream::read_header(in_, header_)) {
    case gifstream::HeaderRead::kKnownVersion:
      break;
    case gifstream::HeaderRead::kReadFailed:
      return Start::kReadFailed;
    case gifstream::HeaderRead::kOtherVersion:
    case gifstream::HeaderRead::kNotGif:
    case gifstream::HeaderRead::kCut:
      return Start::kNotAGif;
  }
  if (in_.read(screen_) < screen_.size())
    return in_.failed() ? Start::kReadFailed : Start::kNotAGif;
  return Start::kGif;
}

void Decompiler::Walk::write_head(const ScriptHead& head) {
  std::string line = "gif2vornik wrote this script from ";
  line += quoted_for_shell(head.input_name);
  if (head.input_size) line += ", " + std::to_string(*head.input_size) + " bytes";
  line += '.';
  out_->free_text(line);
  line = builder::kBuildLineStart;
  line.append(profile_.build).append(": ");
  if (head.script_name.empty()) {
    // On standard output: the pipeline that writes the script again and builds from it.
    line += "gif2vornik ";
    // The option is repeated only when the target was forced, so the suggested pipeline otherwise
    // leaves the choice of build to the program as this run did.
    if (head.target_forced) line += target_ == Target::kBuild16 ? "-16 " : "-32 ";
    line += quoted_for_shell(head.input_name);
    line += " | ";
    line += program_of(target_);
    line += " - out.gif";
  } else {
    line += program_of(target_);
    line += ' ';
    // The builder reads "-" as standard input; a script of that name is "./-" to it.
    line += head.script_name == "-" ? std::string("./-") : quoted_for_shell(head.script_name);
    line += " out.gif";
  }
  out_->free_text(line);
  out_->free_text(
      "Text after the last value of a statement line is a hint; the builder reads past it.");
  out_->line("");
}

Decompiled Decompiler::Walk::write_script(textout::TextOut& text, const ScriptHead& head) {
  ScriptOut out(text);
  out_ = &out;
  write_head(head);
  out.statement(builder::kDocumentHeaderKeyword);
  out.text(as_text(header_));
  out.end_line();
  const auto lsd = gifstream::LogicalScreenDescriptor::decode(screen_);
  out.statement(builder::kLogicalScreenKeyword);
  out.values({lsd.width, lsd.height, field(lsd.packed, gifstream::kGlobalColorTableSize),
              field(lsd.packed, gifstream::kScreenSortFlag),
              field(lsd.packed, gifstream::kColorResolution),
              field(lsd.packed, gifstream::kGlobalColorTableFlag), lsd.background_color_index,
              lsd.pixel_aspect_ratio});
  out.end_line();
  // The header and the screen descriptor are the first two blocks; the global color table is not
  // counted.
  blocks_ = 2;
  if (field(lsd.packed, gifstream::kGlobalColorTableFlag) != 0) global_color_table();

  while (!at_end_) {
    const int introducer = in_.peek();
    if (introducer < 0) break;  // the input ends where a block should begin: so does the script
    ++blocks_;
    switch (introducer) {
      case gifstream::kImageSeparator:
        image();
        break;
      case gifstream::kExtensionIntroducer:
        extension();
        break;
      case gifstream::kTrailer:
        trailer();
        break;
      case 0: {
        // Stray zeros between blocks, taken as bytes; the walk goes on after them.
        std::size_t n = 1;
        while (n < kWindow && in_.peek(n) == 0) ++n;
        raw(n, "stray zero bytes");
        break;
      }
      default:
        // This takes the rest of the input, so the next peek finds nothing and the loop ends.
        raw(0, "bytes where a block should begin, to the end of the file");
        break;
    }
  }
  out_ = nullptr;
  return {Start::kGif, in_.position(), blocks_,
          scout_ != nullptr && scout_->input_changed(in_.position())};
}

// Drops bytes that were already written or judged, through a small buffer, so n may exceed the
// look-ahead. It gives up silently when the input has no more.
void Decompiler::Walk::consume(std::size_t n) {
  std::array<std::uint8_t, 4096> sink;
  while (n > 0) {
    const std::size_t got = in_.read({sink.data(), std::min(n, sink.size())});
    if (got == 0) return;
    n -= got;
  }
}

std::span<const std::uint8_t> Decompiler::Walk::look(std::size_t n) {
  // The caller must know that n bytes are there: past the end peek gives a negative value, which
  // the cast would turn into an ordinary byte.
  for (std::size_t i = 0; i < n; ++i) small_[i] = static_cast<std::uint8_t>(in_.peek(i));
  return {small_.data(), n};
}

void Decompiler::Walk::global_color_table() {
  // Byte 4 of the screen descriptor holds the packed flags, after two bytes each of width and
  // height.
  const auto table =
      gifstream::read_color_table(in_, field(screen_[4], gifstream::kGlobalColorTableSize));
  out_->color_table(table.entries);
  // A rest that the color table lines could not take still reaches the script as raw bytes, which
  // keeps a cut file's length.
  if (!table.partial.empty()) {
    out_->raw_begin("the file ends inside the global color table");
    out_->raw_line(table.partial);
    out_->line(builder::kEndSetKeyword);
  }
}

// `ahead` is the distance from the reader to the chain: 2 for an extension, the whole head for an
// image. When the chain runs past the look-ahead and there is no scout, the answer is false for
// lack of knowledge, and section() leaves a note if the cut does turn up.
bool Decompiler::Walk::chain_ends_inside(std::size_t ahead, ChainExtent extent) {
  if (extent.end == ChainEnd::kInsideSubBlock) return true;
  if (extent.end != ChainEnd::kBeyond || scout_ == nullptr) return false;
  return scout_->ends_inside_sub_block(in_.position() + ahead);
}

// Chooses the form of an image by peeking alone, so whichever form wins starts from an unconsumed
// descriptor. Missing parts of the head send the rest of the file out raw; set reserved bits or a
// cut sub-block give a raw image; then pixel rows are tried if asked for, and sub-blocks are the
// fallback.
void Decompiler::Walk::image() {
  ++frames_;
  const std::string frame = "frame " + std::to_string(frames_);
  if (in_.peek(gifstream::ImageDescriptor::kSize - 1) < 0)
    return raw(0, "the file ends inside the image descriptor of " + frame);
  // Byte 9 is the packed field, after the separator and four values of two bytes each.
  const std::uint8_t packed = static_cast<std::uint8_t>(in_.peek(9));
  const std::size_t table =
      field(packed, gifstream::kLocalColorTableFlag) != 0
          ? gifstream::color_table_bytes(field(packed, gifstream::kLocalColorTableSize))
          : 0;
  // With 256 local colors this is 10 + 768 + 1 = 779: offset 778 holds the code size and the chain
  // begins at 779.
  const std::size_t head = gifstream::ImageDescriptor::kSize + table + 1;  // with the code size
  // One peek at the code size proves that the descriptor and the whole local table are there,
  // which the table reads below rely on.
  if (in_.peek(head - 1) < 0)
    return raw(0, "the file ends before the raster data of " + frame + " begins");
  const ChainExtent chain = gifstream::scan_chain(in_, head);
  // The image statement has no value for the reserved bits, so only raw bytes can keep them. A
  // sub-block cut short needs the same, as its length byte promises more data than follows.
  if (field(packed, gifstream::kImageReserved) != 0 || chain_ends_inside(head, chain)) {
    out_->raw_begin(field(packed, gifstream::kImageReserved) != 0
                        ? frame + ", its descriptor's reserved bits set"
                        : frame + ", the file ends inside its raster data");
    out_->raw_line(look(gifstream::ImageDescriptor::kSize));
    consume(gifstream::ImageDescriptor::kSize);
    if (table > 0) {
      const auto entries = local_color_table(packed);
      // 48 bytes are 16 colors of three bytes, so a table of 256 colors takes 16 lines.
      for (std::size_t done = 0; done < entries.size(); done += 48)
        out_->raw_line(entries.subspan(done, std::min<std::size_t>(entries.size() - done, 48)));
    }
    out_->raw_line(look(1));
    consume(1);
    raw_chain();
    out_->line(builder::kEndSetKeyword);
    return;
  }
  std::string hint = frame;
  if (form_.pixels) {
    const std::string why = pixel_image(head, chain, frame);
    // An empty reason means that the image is written and consumed. With a reason nothing has
    // moved, and the sub-block form below can start at the descriptor.
    if (why.empty()) return;
    hint += "; as sub-blocks: " + why;
  }
  const auto d = look(gifstream::ImageDescriptor::kSize);
  const auto id = gifstream::ImageDescriptor::decode(d.first<gifstream::ImageDescriptor::kSize>());
  // Must be read before the descriptor is consumed, because the offset counts from its first byte.
  const std::uint8_t code_size = static_cast<std::uint8_t>(in_.peek(head - 1));
  out_->statement(builder::kImageDescriptorKeyword);
  image_values(*out_, id, code_size);
  out_->hint(hint);
  out_->end_line();
  consume(gifstream::ImageDescriptor::kSize);
  if (table > 0) out_->color_table(local_color_table(packed));
  // Skips the code size, which the statement already carries as its last value.
  consume(1);
  section();
}

// Works in two passes: plan() reads the chain through a separate source and may object, then
// write() reads it again from the walk's own input. Whatever can fail with a reason comes before
// the first output, since the caller would otherwise write the image twice.
std::string Decompiler::Walk::pixel_image(std::size_t head, ChainExtent chain,
                                          const std::string& frame) {
  const auto d = look(gifstream::ImageDescriptor::kSize);
  const auto id = gifstream::ImageDescriptor::decode(d.first<gifstream::ImageDescriptor::kSize>());
  const unsigned code_size = static_cast<unsigned>(in_.peek(head - 1));
  const bool local = field(id.packed, gifstream::kLocalColorTableFlag) != 0;
  const bool global = field(screen_[4], gifstream::kGlobalColorTableFlag) != 0;
  // The local table decides the number of colors if there is one, else the global table, else 256
  // is taken. A size field of 2 gives 8 colors.
  const std::size_t colors =
      local    ? gifstream::color_table_entries(field(id.packed, gifstream::kLocalColorTableSize))
      : global ? gifstream::color_table_entries(field(screen_[4], gifstream::kGlobalColorTableSize))
               : 256;
  const PixelImage image{code_size, id.width, id.height,
                         field(id.packed, gifstream::kInterlaceFlag) != 0,
                         static_cast<unsigned>(colors)};
  if (!pixel_rows_) pixel_rows_ = std::make_unique<PixelRows>(form_.max_pixels);
  std::string why;
  if (chain.end == ChainEnd::kTerminated) {
    // Read again from the look-ahead, which stays unconsumed.
    gifstream::MemorySource window(in_.at_hand(head));
    why = plan_pixels(image, window);
  } else if (chain.end == ChainEnd::kBeyond && scout_ != nullptr) {
    // The position is that of the unconsumed descriptor, so adding the head gives the chain's
    // offset in the file.
    ScoutSource file(*scout_, in_.position() + head);
    why = plan_pixels(image, file);
  } else if (chain.end == ChainEnd::kBeyond) {
    return "its raster data is longer than the look-ahead of an input that is not a regular file";
  } else {
    // Left for a chain that stops between two sub-blocks, since image() has already written one
    // cut inside a sub-block as raw bytes.
    return "the file ends before its Block Terminator";
  }
  if (!why.empty()) return why;
  // Memory is claimed before the statement is begun, so a refusal can still fall back to
  // sub-blocks.
  if (!pixel_rows_->reserve(image)) return "no memory to reorder its interlaced rows";

  out_->statement(builder::kImagePixelsKeyword);
  image_values(*out_, id, code_size);
  out_->hint(frame);
  out_->end_line();
  consume(gifstream::ImageDescriptor::kSize);
  if (local) out_->color_table(local_color_table(id.packed));
  consume(1);
  ReaderChain blocks(in_);
  pixel_rows_->write(image, blocks, *out_);
  return {};
}

std::string Decompiler::Walk::plan_pixels(const PixelImage& image, gifstream::ByteSource& chain) {
  // This second reader may buffer ahead freely, as its source is separate from the walk's input.
  Reader in(chain);
  ReaderChain blocks(in);
  return pixel_rows_->plan(image, blocks);
}

std::span<const std::uint8_t> Decompiler::Walk::local_color_table(std::uint8_t packed) {
  return gifstream::read_color_table(in_, field(packed, gifstream::kLocalColorTableSize)).entries;
}

// Takes a whole terminated extension, from introducer to terminator, so at least three bytes.
// False means that the statement for this label could not give back these exact bytes, and nothing
// has been written. True means the statement is written, but the caller still has to consume the
// bytes.
bool Decompiler::Walk::specific_extension(std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  switch (b[1]) {
    case gifstream::kGraphicControlLabel: {
      // The statement has no value for the reserved bits, so an extension that sets them must take
      // the general form.
      if (n != gifstream::GraphicControlExtension::kSize ||
          b[2] != gifstream::kGraphicControlBlockSize ||
          field(b[3], gifstream::kGraphicControlReserved) != 0)
        return false;
      const auto gce = gifstream::GraphicControlExtension::decode(
          b.first<gifstream::GraphicControlExtension::kSize>());
      const unsigned disposal = field(gce.packed, gifstream::kDisposalMethod);
      out_->statement(builder::kGraphicControlKeyword);
      out_->values({field(gce.packed, gifstream::kTransparentColorFlag),
                    field(gce.packed, gifstream::kUserInputFlag), disposal, gce.delay_time,
                    gce.transparent_color_index});
      // The control applies to the image that follows it, hence one more than the frames met so
      // far.
      out_->hint(graphic_control_hint(gce.delay_time, disposal, frames_ + 1));
      out_->end_line();
      return true;
    }
    case gifstream::kCommentLabel: {
      // 21 FE 00, or 21 FE n text 00.
      if (n == 3) {
        if (!profile_.accepts_empty_comment) return false;
        out_->line("setcomment =");
        return true;
      }
      // Leaves off introducer, label, length and terminator. For 21 FE 05 "hello" 00, n is 9 and
      // the text has 5 bytes. With two sub-blocks of 3 and 2 bytes n is 10, so the slice has 6
      // bytes against a length byte of 3, and the size test below rejects it.
      const auto text = b.subspan(3, n - 4);
      if (b[2] != text.size() || text.size() > builder::kMaxText ||
          builder::is_space(static_cast<char>(text[0])) ||
          !builder::line_carries(as_text(text), profile_.keeps_lone_cr))
        return false;
      out_->statement(builder::kCommentKeyword);
      out_->text(as_text(text));
      out_->end_line();
      return true;
    }
    case gifstream::kPlainTextLabel: {
      // 21 01 0C (12 bytes), then 00, or n text 00.
      constexpr std::size_t kHead = gifstream::PlainTextExtensionHead::kSize;
      if (n < kHead + 1 || b[2] != gifstream::kPlainTextBlockSize) return false;
      // The head is 15 bytes. At n = 16 only the terminator follows and the text is empty; a text
      // of 5 bytes makes n = 22, and 22 - 15 - 2 gives back 5. More than one text sub-block fails
      // the length test below, as in a comment.
      const auto text = n == kHead + 1 ? b.subspan(kHead, 0) : b.subspan(kHead + 1, n - kHead - 2);
      if ((!text.empty() && b[kHead] != text.size()) || text.size() > builder::kMaxText ||
          !builder::line_carries(as_text(text), profile_.keeps_lone_cr))
        return false;
      const auto pt = gifstream::PlainTextExtensionHead::decode(b.first<kHead>());
      out_->statement(builder::kPlainTextKeyword);
      out_->values({pt.grid_left, pt.grid_top, pt.grid_width, pt.grid_height, pt.cell_width,
                    pt.cell_height, pt.foreground_color_index, pt.background_color_index});
      out_->hint("the next line is its text");
      out_->end_line();
      out_->text(as_text(text));
      out_->end_line();
      return true;
    }
    case gifstream::kApplicationExtensionLabel: {
      // 14 bytes of head, then 03 01, the count in two bytes and the terminator: 19 in all.
      constexpr std::size_t kLoop = gifstream::ApplicationExtensionHead::kSize + 5;
      if (n != kLoop) return false;
      const auto head = gifstream::ApplicationExtensionHead::decode(
          b.first<gifstream::ApplicationExtensionHead::kSize>());
      if (head.block_size != gifstream::kApplicationBlockSize || !head.is_netscape_looping() ||
          b[14] != gifstream::kLoopSubBlockSize || b[15] != gifstream::kLoopSubBlockId)
        return false;
      // The low byte comes first: E8 03 is 1000.
      const unsigned count = gifstream::le16(b[16], b[17]);
      out_->statement(builder::kNetscapeLoopKeyword);
      out_->values({count});
      if (count == 0) out_->hint("loop forever");
      out_->end_line();
      return true;
    }
    default:
      return false;
  }
}

// Tries the narrowest form first: the signature comment with its Trailer, a statement for this
// very extension, an application statement with sub-blocks, and last the general statement that
// fits any label. The last two stream their chains through section(), so they also serve
// extensions longer than kSmallBlock.
void Decompiler::Walk::extension() {
  if (in_.peek(1) < 0) return raw(0, "the file ends after an Extension Introducer");
  const std::uint8_t label = static_cast<std::uint8_t>(in_.peek(1));
  const ChainExtent chain = gifstream::scan_chain(in_, 2);
  if (chain_ends_inside(2, chain)) return raw(0, "the file ends inside this extension");
  if (chain.end == ChainEnd::kTerminated && chain.bytes + 2 <= kSmallBlock) {
    const std::size_t n = chain.bytes + 2;
    const auto b = look(n);
    // Has to come before specific_extension(), which could take the same bytes as an ordinary
    // comment. The Trailer must follow at once, because the one end statement stands for both.
    if (is_signature_comment(b) && profile_.writes_signature_comment &&
        in_.peek(n) == gifstream::kTrailer) {
      consume(n + 1);  // seteoi writes both
      out_->line(builder::kEndOfImageKeyword);
      // The loop counted the comment; this counts the Trailer taken with it.
      ++blocks_;
      after_trailer();
      return;
    }
    if (specific_extension(b)) {
      consume(n);
      return;
    }
  }
  // An application extension whose identifier and code are one word each.
  constexpr std::size_t kHead = gifstream::ApplicationExtensionHead::kSize;
  if (label == gifstream::kApplicationExtensionLabel &&
      in_.peek(2) == gifstream::kApplicationBlockSize && in_.peek(kHead - 1) >= 0) {
    const auto b = look(kHead);
    // The two words share one line with a space between them, so a space inside either would move
    // the boundary. The identifier is bytes 3 to 10, the code bytes 11 to 13.
    if (is_one_word(b.subspan(3, 8)) && is_one_word(b.subspan(11, 3))) {
      out_->statement(builder::kApplicationKeyword);
      const auto word = [](std::span<const std::uint8_t> f) {
        return as_text(
            f.first(static_cast<std::size_t>(std::find(f.begin(), f.end(), 0) - f.begin())));
      };
      out_->text(word(b.subspan(3, 8)));
      out_->text(" ");
      out_->text(word(b.subspan(11, 3)));
      out_->end_line();
      consume(kHead);
      section();
      return;
    }
  }
  out_->statement(builder::kExtensionKeyword);
  out_->hex(label);
  std::string hint(extension_hint(label));
  if (label == gifstream::kApplicationExtensionLabel &&
      in_.peek(2) == gifstream::kApplicationBlockSize && in_.peek(kHead - 1) >= 0) {
    // The identifier and code when they are plain text: "application XMP Data XMP".
    const auto b = look(kHead).subspan(3, 11);
    const auto end = std::find(b.begin(), b.end(), 0);
    if (end != b.begin() && std::all_of(end, b.end(), [](std::uint8_t c) { return c == 0; }) &&
        std::all_of(b.begin(), end, [](std::uint8_t c) { return c >= ' ' && c < 0x7F; })) {
      hint += ' ';
      hint += as_text({b.data(), static_cast<std::size_t>(end - b.begin())});
    }
  }
  out_->hint(hint);
  out_->end_line();
  // Only introducer and label go. An application extension's 11-byte block stays in the input and
  // becomes the first sub-block line, since this statement does not carry it.
  consume(2);
  section();
}

void Decompiler::Walk::trailer() {
  consume(1);
  // extension() has already taken a Trailer that directly follows the signature comment, so one
  // that arrives here lacks it, and the end statement would add bytes the file does not have.
  if (profile_.writes_signature_comment) {
    out_->raw_begin("the Trailer alone: seteoi would write the 32-bit build's comment before it");
    const std::uint8_t trailer = gifstream::kTrailer;
    out_->raw_line({&trailer, 1});
    out_->line(builder::kEndSetKeyword);
  } else {
    out_->line(builder::kEndOfImageKeyword);
  }
  after_trailer();
}

void Decompiler::Walk::after_trailer() {
  if (in_.peek() >= 0) raw(0, "bytes after the Trailer");
  at_end_ = true;
}

void Decompiler::Walk::section() {
  for (;;) {
    // Kept from before the read, to tell a cut within a sub-block from an end between two.
    const std::uint64_t offset = in_.position();
    switch (gifstream::read_sub_block(in_, block_)) {
      case gifstream::SubBlockRead::kData:
        // The length byte is part of the line, hence one more than the data.
        out_->sub_block_line({block_.data(), block_[0] + std::size_t{1}});
        break;
      case gifstream::SubBlockRead::kTerminator:
        // Since endset stands for one zero, a run of three becomes two 00 lines and then endset,
        // which gives the same three bytes.
        while (in_.peek() == 0) {
          consume(1);
          out_->line("00");
        }
        out_->line(builder::kEndSetKeyword);
        return;
      case gifstream::SubBlockRead::kCut:
        // If the sub-block begins at 1000 and the input stops at 1051, the note reports 51 bytes,
        // the length byte among them.
        if (in_.position() > offset)
          notes_.note(offset,
                      "the file ends inside this sub-block, past the look-ahead on an "
                      "input that is not a regular file: the script lacks its last " +
                          std::to_string(in_.position() - offset) + " bytes");
        // No endset is written on this path, because it would stand for a terminator that the file
        // lacks.
        at_end_ = true;
        return;
    }
  }
}

void Decompiler::Walk::raw_chain() {
  for (;;) {
    std::span<const std::uint8_t> sub_block;
    const gifstream::SubBlockRead r = gifstream::read_sub_block(in_, sub_block);
    // Written before the result is looked at, so the bytes of a cut sub-block reach the script
    // too. The caller closes the section.
    if (!sub_block.empty()) out_->raw_line(sub_block);
    if (r != gifstream::SubBlockRead::kData) return;
  }
}

void Decompiler::Walk::raw(std::uint64_t n, std::string_view hint) {
  out_->raw_begin(hint);
  std::array<std::uint8_t, 32> line;
  // Lines hold up to 32 bytes: 70 bytes give 32, 32 and 6. With n = 0 the short read below is the
  // only way out, and an input that ends on a full line just adds an empty read.
  for (std::uint64_t done = 0; n == 0 || done < n;) {
    const std::size_t want =
        n == 0 ? line.size()
               : static_cast<std::size_t>(std::min<std::uint64_t>(n - done, line.size()));
    const std::size_t got = in_.read({line.data(), want});
    if (got > 0) out_->raw_line({line.data(), got});
    done += got;
    if (got < want) break;
  }
  out_->line(builder::kEndSetKeyword);
}

// The walk holds on to the source, the notes and the scout without owning them, so they must
// outlive this object.
Decompiler::Decompiler(gifstream::ByteSource& gif, Target target, NoteSink& notes,
                       ChainScout* scout, ScriptForm form)
    : walk_(std::make_unique<Walk>(gif, target, notes, scout, form)) {}

// Defined here because destroying the walk needs its complete type.
Decompiler::~Decompiler() = default;

Start Decompiler::read_prologue() { return walk_->read_prologue(); }

Decompiled Decompiler::write_script(textout::TextOut& script, const ScriptHead& head) {
  try {
    return walk_->write_script(script, head);
  } catch (const std::bad_alloc&) {
    // Running out of memory midway becomes a flag in an otherwise default result; lines already
    // handed to the script are not taken back.
    Decompiled d;
    d.out_of_memory = true;
    return d;
  }
}

Decompiled decompile(gifstream::ByteSource& gif, textout::TextOut& script, NoteSink& notes,
                     Target target, const ScriptHead& head, ScriptForm form) {
  // Without a scout, an image whose chain exceeds the look-ahead is written as sub-blocks even
  // when pixel rows are asked for.
  Decompiler d(gif, target, notes, nullptr, form);
  const Start start = d.read_prologue();
  // Returns before anything is written, so an input that is no GIF leaves the script untouched.
  if (start != Start::kGif) return {.start = start};
  return d.write_script(script, head);
}

}  // namespace decompiler
