#include "gifstream/blocks.h"
#include "inspector/walk.h"

namespace inspector {

using gifstream::field;

Result dump_image(Reader& in, Listing& listing, RunState& run) {
  listing.image_start();
  constexpr std::size_t kSize = gifstream::ImageDescriptor::kSize;
  const auto descriptor = in.take(kSize);
  if (descriptor.size() < kSize) return kImageDescriptorShort;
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
  for (;;) {
    switch (read_sub_block(in, bytes)) {
      case SubBlockRead::kData:
        run.copy.write(bytes);
        listing.raster_sub_block(bytes);
        break;
      case SubBlockRead::kTerminator:
        run.copy.write(bytes);
        listing.raster_end(true);
        return result;
      case SubBlockRead::kCut:
        close_chain(run.copy);
        listing.raster_end(false);
        return kCutInsideBlock;
    }
  }
}

}  // namespace inspector
