#include <array>

#include "gifstream/blocks.h"
#include "inspector/walk.h"

namespace inspector {

using gifstream::field;

Result dump_image(Reader& in, Listing& listing, RunState& run) {
  listing.image_start();
  std::array<std::uint8_t, gifstream::ImageDescriptor::kSize> descriptor;
  if (in.read(descriptor) < descriptor.size()) return kImageDescriptorShort;
  run.copy.write(descriptor);
  const auto image = gifstream::ImageDescriptor::decode(descriptor);
  listing.image_descriptor(image);

  Result result = kOk;
  if (field(image.packed, gifstream::kLocalColorTableFlag)) {
    std::array<std::uint8_t, gifstream::kColorEntrySize * gifstream::kMaxColorEntries> table;
    const std::size_t declared =
        gifstream::color_table_bytes(field(image.packed, gifstream::kLocalColorTableSize));
    const std::size_t got = in.read({table.data(), declared});
    const std::size_t whole = got - got % gifstream::kColorEntrySize;  // a partial entry is dropped
    if (whole == 0) {
      result = kLocalColorTableEmpty;
    } else {
      run.copy.write({table.data(), whole});
      listing.local_color_table(image, {table.data(), whole});
    }
  }

  std::uint8_t code_size;
  if (in.read({&code_size, 1}) < 1) return kCodeSizeMissing;
  run.copy.write({&code_size, 1});
  listing.lzw_code_size(code_size);

  gifstream::SubBlockBuffer block;
  for (;;) {
    switch (read_sub_block(in, block)) {
      case SubBlockRead::kData: {
        const std::span<const std::uint8_t> bytes{block.data(), block[0] + std::size_t{1}};
        run.copy.write(bytes);
        listing.raster_sub_block(bytes);
        break;
      }
      case SubBlockRead::kTerminator:
        run.copy.write({block.data(), 1});
        listing.raster_end(true);
        return result;
      case SubBlockRead::kCut:
        listing.raster_end(false);
        return result;
    }
  }
}

}  // namespace inspector
