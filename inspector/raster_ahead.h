// Bytes handed between threads through a ring, and the image data of a stream decoded on other
// threads ahead of the one that checks it: the producer of the stream tells each image's data
// as it writes them (RasterTap); the checker claims an image's decoder at its first sub-block
// and takes it, decoded, at its Block Terminator.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "gifstream/lzw_decoder.h"
#include "gifstream/streams.h"

namespace inspector {

// Bytes from one thread to another through a ring of fixed size: the writer waits while it is
// full, the reader while it is empty. Writes are gathered into pieces, so that the two threads
// meet once a piece. reopen() readies it for another stream once the reader is done.
class ByteRing final : public gifstream::ByteSink, public gifstream::ByteSource {
 public:
  ByteRing(std::size_t ring, std::size_t piece) : ring_(ring), piece_(piece) {}
  bool write(std::span<const std::uint8_t> bytes) override;
  // The last bytes are written: the reader meets the end once it has read them.
  void close();
  std::size_t read_some(std::span<std::uint8_t> bytes) override;
  // The reader reads no more: what is written from here on is dropped.
  void reader_done();
  void reopen();

 private:
  void push();

  std::vector<std::uint8_t> ring_, piece_;
  std::size_t used_ = 0;              // of piece_, the writer's alone
  std::size_t start_ = 0, held_ = 0;  // of ring_, under mutex_
  bool closed_ = false, reader_done_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
};

// Told of the image data of a stream as it is written: begin() where the first sub-block
// begins, then every byte written from there up to end(), the Block Terminator among them.
class RasterTap {
 public:
  virtual ~RasterTap() = default;
  virtual void begin(std::uint64_t offset, unsigned code_size, std::uint64_t pixels) = 0;
  virtual void bytes(std::span<const std::uint8_t> bytes) = 0;
  virtual void end() = 0;
};

// Decodes the images told to it on up to `workers` threads (fewer where the system gives
// fewer), each image once a thread is free for it; images that find none are left to the
// checker. The decoders are fed sub-block by sub-block, as the checker feeds its own.
class RasterAhead final : public RasterTap {
 public:
  explicit RasterAhead(unsigned workers);
  ~RasterAhead() override;
  RasterAhead(const RasterAhead&) = delete;
  RasterAhead& operator=(const RasterAhead&) = delete;

  // The producer's side.
  void begin(std::uint64_t offset, unsigned code_size, std::uint64_t pixels) override;
  void bytes(std::span<const std::uint8_t> bytes) override;
  void end() override;

  // The checker's side, in the order of the offsets. The image whose first sub-block is at
  // `offset`, if it is decoded here with that code size and count of pixels: its number, else
  // -1. Images before it that were never claimed are dropped.
  int claim(std::uint64_t offset, unsigned code_size, std::uint64_t pixels);
  // Waits until the claimed image's data are decoded: its decoder (not finished), or null
  // when its data did not end with a Block Terminator.
  gifstream::LzwDecoder* decoded(int image);
  // The checker is done with the image's decoder.
  void release(int image);

 private:
  struct Slot;
  void work(Slot& slot);

  std::vector<std::unique_ptr<Slot>> slots_;
  std::size_t next_ = 0;
  Slot* filling_ = nullptr;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> threads_;
};

}  // namespace inspector
