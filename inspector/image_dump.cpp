#include "gifstream/blocks.h"
#include "inspector/walk.h"

namespace inspector {
namespace {

// The raster's chain, to the copy: written, except that past its first kWritten bytes a chain
// goes in runs of up to kRun bytes, each one range of the input, where the copy can take them
// by their offsets from there on.
class RasterCopy {
 public:
  static constexpr std::uint64_t kWritten = std::uint64_t{1} << 14;
  static constexpr std::uint64_t kRun = std::uint64_t{1} << 20;

  explicit RasterCopy(CopyStream& copy) : copy_(copy) {}
  // A sub-block just read from `in`.
  void add(const Reader& in, std::span<const std::uint8_t> sub_block) {
    if (written_ >= kWritten && !asked_) {
      asked_ = true;
      by_offset_ = copy_.copies_input(in.position() - sub_block.size());
    }
    if (!by_offset_) {
      copy_.write(sub_block);
      written_ += sub_block.size();
      return;
    }
    if (size_ == 0) offset_ = in.position() - sub_block.size();
    size_ += sub_block.size();
    if (size_ >= kRun) hand_on();
  }
  // The run so far; at the end of the chain, before anything else is copied.
  void hand_on() {
    if (size_ > 0) copy_.copy_input(offset_, size_);
    size_ = 0;
  }

 private:
  CopyStream& copy_;
  bool asked_ = false, by_offset_ = false;
  std::uint64_t written_ = 0;
  std::uint64_t offset_ = 0, size_ = 0;
};

// A whole Image Descriptor begins the next frame: the delay --delay gives it goes in a block of
// its own where none of its graphic control blocks was copied to hold it, and what the strips
// took from it is counted.
void begin_frame(RunState& run) {
  ++run.tally.frames;
  if (const DelayEdit* edit = run.options.edits.delay_of(run.tally.frames);
      edit != nullptr && !run.control_copied)
    run.copy.write(delay_only_control(edit->delay));
  if (!run.options.edits.drops(run.tally.frames)) {  // a frame dropped loses nothing more
    run.tally.lost_delays += run.delay_lost;
    run.tally.lost_transparencies += run.transparency_lost;
  }
  run.control_copied = run.delay_lost = run.transparency_lost = false;
}

}  // namespace

using gifstream::field;

Result dump_image(Reader& in, Listing& listing, RunState& run) {
  listing.image_start();
  constexpr std::size_t kSize = gifstream::ImageDescriptor::kSize;
  const auto descriptor = in.take(kSize);
  if (descriptor.size() < kSize) return kImageDescriptorShort;
  begin_frame(run);
  // The image of a frame drawn anew is written by the listing that draws it, after what
  // begin_frame() wrote; the walk lets the copy go once the image is over.
  if (run.options.edits.redraws(run.tally.frames)) run.copy.hold(true);
  run.copy.write(descriptor);
  const auto image = gifstream::ImageDescriptor::decode(descriptor.first<kSize>());
  listing.image_descriptor(image);

  Result result = kOk;
  if (field(image.packed, gifstream::kLocalColorTableFlag)) {
    const auto table =
        gifstream::read_color_table(in, field(image.packed, gifstream::kLocalColorTableSize));
    if (table.entries.empty()) {  // a partial entry is dropped
      result = kLocalColorTableEmpty;
    } else {
      run.copy.write(table.entries);
      listing.local_color_table(image, table.entries);
    }
  }

  const auto code_size = in.take(1);
  if (code_size.empty()) return kCodeSizeMissing;
  run.copy.write(code_size);
  listing.lzw_code_size(code_size[0]);

  std::span<const std::uint8_t> bytes;
  RasterCopy copied(run.copy);
  for (;;) {
    switch (read_sub_block(in, bytes)) {
      case SubBlockRead::kData:
        copied.add(in, bytes);
        listing.raster_sub_block(bytes);
        break;
      case SubBlockRead::kTerminator:
        copied.add(in, bytes);
        copied.hand_on();
        listing.raster_end(true);
        return result;
      case SubBlockRead::kCut:
        if (!bytes.empty()) listing.raster_cut(bytes);
        copied.hand_on();
        close_chain(run.copy);
        listing.raster_end(false);
        return kCutInsideBlock;
    }
  }
}

}  // namespace inspector
