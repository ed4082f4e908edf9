// The checker over arbitrary bytes, read whole and in pieces, on memory streams.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "inspector/checker.h"
#include "inspector/findings.h"

namespace {

// Checks the same bytes twice, from one whole memory source and from one that splits its reads,
// and aborts when the findings differ. Each pass has a Collect of its own, which tests each
// finding as it arrives and appends it to a string, so comparing the two strings compares the
// findings and their order.
void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// Every finding as text, checked against the table of checks as it comes.
class Collect final : public inspector::FindingSink {
 public:
  explicit Collect(std::uint64_t size) : size_(size) {}
  void finding(const inspector::Finding& f) override {
    const inspector::CheckInfo* info = inspector::find_check(f.name);
    if (info == nullptr) fail("a finding of no check in the table");
    if (info->severity != f.severity) fail("a finding with another severity than its check's");
    if (f.offset > size_) fail("a finding beyond the end of the input");
    if (f.message.empty()) fail("a finding without a message");
    if (f.offset < last_) fail("a finding before the one told before it");
    last_ = f.offset;
    text += std::to_string(f.offset) + ' ' + std::string(f.name) + ' ' + std::string(f.message);
    text += '\n';
  }
  std::string text;

 private:
  std::uint64_t size_;
  std::uint64_t last_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // Byte 0: the read pattern of the second reading.
  const std::vector<std::size_t> split = gifstream::split_pattern(data[0]);
  const std::span<const std::uint8_t> gif(data + 1, size - 1);

  // The input read again, for the decoders-differ check's compositing.
  std::optional<gifstream::MemorySource> again;
  const inspector::ReadAgain read_again = [&]() -> gifstream::ByteSource* {
    again.emplace(gif);
    return &*again;
  };

  gifstream::MemorySource whole(gif);
  Collect first(gif.size());
  if (inspector::check_stream(whole, first, read_again) != inspector::kOk)
    fail("memory could not be read");

  gifstream::SplitSource pieces(gif, split);
  Collect second(gif.size());
  if (inspector::check_stream(pieces, second, read_again) != inspector::kOk)
    fail("memory could not be read");
  if (!split.empty() && gif.size() > split.front() && pieces.short_reads() == 0)
    fail("the split source handed out no short read");
  if (first.text != second.text) fail("the findings depend on how the input was read");
  return 0;
}
