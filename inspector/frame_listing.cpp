#include "inspector/frame_listing.h"

#include <algorithm>

#include "inspector/options.h"
#include "inspector/walk.h"

namespace inspector {

void FrameListing::local_color_table(const gifstream::ImageDescriptor&,
                                     std::span<const std::uint8_t> entries) {
  const std::size_t bytes = std::min(entries.size(), local_.size());
  std::copy_n(entries.begin(), bytes, local_.begin());
  local_entries_ = bytes / gifstream::kColorEntrySize;
}

void FrameListing::lzw_code_size(std::uint8_t code_size) {
  compositor_.image(image_, {local_.data(), local_entries_ * gifstream::kColorEntrySize});
  // A size whose codes cannot be read draws no pixel.
  decoding_ = gifstream::lzw_decodable_code_size(code_size);
  if (decoding_) decoder_.reset(code_size, std::uint64_t{image_.width} * image_.height);
}

void FrameListing::raster_end(bool) {
  if (decoding_) (void)decoder_.finish();
  decoding_ = false;
  compositor_.image_end();
}

Result compose(gifstream::ByteSource& input, gifstream::Compositor& compositor, WalkEnd* end) {
  FrameListing listing(compositor);
  const Result result = inspect(input, listing, nullptr, Options{}, "", end);
  compositor.end();  // where the walk stopped inside an image
  return result;
}

}  // namespace inspector
