// Byte streams handed to the readers and writers, and their file and memory forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace gifstream {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // One transfer; false when any byte of it could not be written.
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
  // True once a write has failed because the reader closed the pipe.
  virtual bool closed_by_reader() const { return false; }
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to bytes.size() bytes; a short count means the end of the input or a read error.
  virtual std::size_t read(std::span<std::uint8_t> bytes) = 0;
  // Reads what is at hand, waiting only when nothing is; 0 means the end or a read error.
  virtual std::size_t read_some(std::span<std::uint8_t> bytes) { return read(bytes); }
  // True once a read has failed for a reason other than the end of the input.
  virtual bool failed() const { return false; }
};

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
  explicit MemorySource(std::span<const std::uint8_t> bytes, std::size_t chunk = 0)
      : bytes_(bytes), chunk_(chunk) {}
  std::size_t read(std::span<std::uint8_t> out) override;
  // chunk > 0 hands out at most that many bytes per call, as a pipe would.
  std::size_t read_some(std::span<std::uint8_t> out) override;

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

std::string to_hex(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> from_hex(std::string_view hex);  // whitespace-separated pairs

}  // namespace gifstream
