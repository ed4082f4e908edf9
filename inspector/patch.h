// The patch of a repair, as JSON Lines: a first line that names the sizes and hashes of the
// input and of its repaired copy, then one line per edit in ascending order of offset:
//   {"offset":N,"check":"NAME","delete":"HEX","insert":"HEX","why":"TEXT"}
// where N is the offset in the input of the first byte deleted (or where the bytes inserted go).
// In the repaired copy the same edit lies at N plus what the edits before it inserted, less
// what they deleted. Undoing reads the same form back, key by key in this order, in constant
// memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gifstream/hash64.h"
#include "gifstream/streams.h"
#include "inspector/repair.h"

namespace inspector {

inline constexpr std::string_view kPatchFormat = "quessa repair 1";

struct PatchHeader {
  std::uint64_t input_size = 0, input_hash = 0;    // the file repaired
  std::uint64_t output_size = 0, output_hash = 0;  // its repaired copy
  std::uint64_t edits = 0;
};

// The first line is this long, its line feed included: padded with spaces, so that it can be
// written last over a placeholder of the same length.
inline constexpr std::size_t kPatchHeaderSize = 192;
std::string patch_header_line(const PatchHeader& header);
// The placeholder: spaces and a line feed.
std::string patch_placeholder_line();

// Writes each edit as one line to `out` (which has the first line, or its placeholder).
class PatchWriter final : public EditSink {
 public:
  explicit PatchWriter(gifstream::ByteSink& out) : out_(out) {}
  void begin(std::uint64_t offset, std::string_view check) override;
  void deleted(std::span<const std::uint8_t> bytes) override;
  void inserted(std::span<const std::uint8_t> bytes) override;
  void end(std::string_view why) override;

 private:
  void put(std::string_view text);
  void put_hex(std::span<const std::uint8_t> bytes);
  gifstream::ByteSink& out_;
  bool inserting_ = false;
};

// Counts and hashes what passes through to `sink`; not `hashing`, only counts.
class HashingSink final : public gifstream::ByteSink {
 public:
  explicit HashingSink(gifstream::ByteSink& sink, bool hashing = true)
      : sink_(sink), hashing_(hashing) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    if (hashing_) hash_.add(bytes);
    size_ += bytes.size();
    return sink_.write(bytes);
  }
  int error() const override { return sink_.error(); }
  std::uint64_t hash() const { return hash_.value(); }
  std::uint64_t size() const { return size_; }

 private:
  gifstream::ByteSink& sink_;
  bool hashing_;
  gifstream::Hash64 hash_;
  std::uint64_t size_ = 0;
};

enum class UndoOutcome : std::uint8_t {
  kDone,
  kMismatch,   // the patch was not made for this file: sizes, hashes or bytes differ
  kMalformed,  // the patch is not one that a repair writes
  kReadFailed,
};

struct UndoResult {
  UndoOutcome outcome = UndoOutcome::kDone;
  std::string why;  // a sentence, for any outcome but kDone
};

// Applies `patch` backwards to `repaired`, the copy it was made with, writing the original to
// `out`. `repaired_size`, when known, is checked against the patch before anything is written.
// Whatever is written before a mismatch is found must be thrown away by the caller.
UndoResult undo_patch(gifstream::ByteSource& repaired, gifstream::ByteSource& patch,
                      gifstream::ByteSink& out, std::optional<std::uint64_t> repaired_size);

}  // namespace inspector
