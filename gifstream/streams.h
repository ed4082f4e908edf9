// Byte streams handed to the readers and writers, and their file and memory forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gifstream {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // One transfer; false when any byte of it could not be written.
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
  // True when the sink would copy bytes of the input from `offset` on, were they written next,
  // straight from the input file (see copy_input) rather than have them written.
  virtual bool copies_input(std::uint64_t /*offset*/) { return false; }
  // After copies_input(offset): the `size` bytes of the input from `offset` on, which the walk
  // has read, copied from the input file.
  virtual bool copy_input(std::uint64_t /*offset*/, std::uint64_t /*size*/) { return false; }
  // True once a write has failed because the reader closed the pipe.
  virtual bool closed_by_reader() const { return false; }
  // The system's reason (errno) for the first failed write; 0 when none, or when unknown.
  virtual int error() const { return 0; }
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads what is at hand, waiting only when nothing is: 1 to bytes.size() bytes, or 0 at the
  // end of the input or on a read error (failed() tells which). A source that met its end may
  // yield more on a later call, as a terminal does after an end of input.
  virtual std::size_t read_some(std::span<std::uint8_t> bytes) = 0;
  // True once a read has failed for a reason other than the end of the input.
  virtual bool failed() const { return false; }
};

// Reads until `bytes` is full or the source yields nothing; returns the count read. A short
// count is the end of the input or a read error.
std::size_t read_fully(ByteSource& source, std::span<std::uint8_t> bytes);

// Keeps what was written; can refuse its n-th write (1-based), and every write after it.
class MemorySink final : public ByteSink {
 public:
  explicit MemorySink(int refuse_write = 0) : refuse_write_(refuse_write) {}
  bool write(std::span<const std::uint8_t> bytes) override;
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::string hex() const;  // "21 F9 04", "" when empty
  int writes() const { return writes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  int refuse_write_;
  int writes_ = 0;
};

class MemorySource final : public ByteSource {
 public:
  // chunk > 0 hands out at most that many bytes per call, as a pipe would.
  explicit MemorySource(std::span<const std::uint8_t> bytes, std::size_t chunk = 0)
      : bytes_(bytes), chunk_(chunk) {}
  std::size_t read_some(std::span<std::uint8_t> out) override;

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

// Hands out its bytes in pieces whose sizes follow `pattern` over and over (a pattern of
// 1 is one byte at a time; an empty one hands out all that is asked), so that a reader meets
// the short and partial reads of pipes and terminals. Can fail once `fail_after` bytes have
// been handed out, cutting the piece that reaches that point.
class SplitSource final : public ByteSource {
 public:
  static constexpr std::uint64_t kNeverFails = UINT64_MAX;

  SplitSource(std::span<const std::uint8_t> bytes, std::span<const std::size_t> pattern,
              std::uint64_t fail_after = kNeverFails);
  std::size_t read_some(std::span<std::uint8_t> out) override;
  bool failed() const override { return failed_; }

  std::size_t reads() const { return reads_; }  // calls that handed out bytes
  // Calls that handed out less than was asked although more was there: the pattern's work.
  std::size_t short_reads() const { return short_reads_; }
  std::size_t handed_out() const { return pos_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::vector<std::size_t> pattern_;
  std::uint64_t fail_after_;
  std::size_t pos_ = 0;
  std::size_t next_ = 0;  // the pattern's entry for the next piece
  std::size_t reads_ = 0, short_reads_ = 0;
  bool failed_ = false;
};

// Read patterns for tests and fuzz targets, by number: 0 is no split; 1 to kSplitPatterns
// are one byte at a time, 2, 3, a mix of small pieces, and pieces about a sub-block, a script
// line and a page long; a larger code hands out `code` bytes and then one byte, by turns.
inline constexpr unsigned kSplitPatterns = 7;
std::vector<std::size_t> split_pattern(unsigned code);

std::string to_hex(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> from_hex(std::string_view hex);  // whitespace-separated pairs

}  // namespace gifstream
