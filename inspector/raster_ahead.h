// Bytes handed between threads, through a ring or a file being written, and the image data of
// a file decoded on other threads ahead of the one that checks it: the writer of the file tells
// each image as it writes it (RasterTap); the checker claims an image's decoder at its first
// sub-block and takes it, decoded, at its Block Terminator.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "gifstream/lzw_decoder.h"
#include "gifstream/streams.h"

namespace inspector {

// Bytes from one thread to another through a ring of fixed size: the writer waits while it is
// full, the reader while it is empty. Writes are gathered into pieces, so that the two threads
// meet once a piece.
class ByteRing final : public gifstream::ByteSink, public gifstream::ByteSource {
 public:
  ByteRing(std::size_t ring, std::size_t piece) : ring_(ring), piece_(piece) {}
  bool write(std::span<const std::uint8_t> bytes) override;
  // The last bytes are written: the reader meets the end once it has read them.
  void close();
  std::size_t read_some(std::span<std::uint8_t> bytes) override;
  // The reader reads no more: what is written from here on is dropped.
  void reader_done();

 private:
  void push();

  std::vector<std::uint8_t> ring_, piece_;
  std::size_t used_ = 0;              // of piece_, the writer's alone
  std::size_t start_ = 0, held_ = 0;  // of ring_, under mutex_
  bool closed_ = false, reader_done_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
};

// The length of a file as its writer tells it to the threads that read it while it is written.
class WrittenFile {
 public:
  // The writer's side: the file open as `fd` holds `size` bytes; no more will come.
  void written(int fd, std::uint64_t size);
  void close();
  // The reader's side: waits until the file holds more than `offset` bytes or is closed; the
  // bytes it holds.
  std::uint64_t wait_past(std::uint64_t offset);
  int fd() const { return fd_; }  // once wait_past() has returned

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  bool closed_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
};

// A WrittenFile read from `offset` on as it is written, with pread(2).
class FileFollower final : public gifstream::ByteSource {
 public:
  // before_wait, when given, runs with the offset read up to before each wait for more bytes.
  FileFollower(WrittenFile& file, std::uint64_t offset,
               std::function<void(std::uint64_t)> before_wait = {})
      : file_(file), at_(offset), before_wait_(std::move(before_wait)) {}
  std::size_t read_some(std::span<std::uint8_t> bytes) override;
  bool failed() const override { return error_ != 0; }
  int error() const { return error_; }

 private:
  WrittenFile& file_;
  std::uint64_t at_;
  std::function<void(std::uint64_t)> before_wait_;
  std::uint64_t held_ = 0;  // the file's size last seen
  int error_ = 0;
};

// Told of each image of a stream as it is written: where its first sub-block begins, its LZW
// minimum code size and its count of pixels. Its data end with a Block Terminator.
class RasterTap {
 public:
  virtual ~RasterTap() = default;
  virtual void image(std::uint64_t offset, unsigned code_size, std::uint64_t pixels) = 0;
};

// Decodes the images told to it, read from the file as it is written, on up to `workers`
// threads (none where the system gives none: the checker decodes them). The writer waits at an
// image until a thread is free for it, after `flush` has put all it wrote into the file; the
// checker frees a thread at each image it has read past. The decoders are fed sub-block by
// sub-block, as the checker feeds its own.
class RasterAhead final : public RasterTap {
 public:
  RasterAhead(WrittenFile& file, unsigned workers, std::function<void()> flush);
  ~RasterAhead() override;
  RasterAhead(const RasterAhead&) = delete;
  RasterAhead& operator=(const RasterAhead&) = delete;

  void image(std::uint64_t offset, unsigned code_size, std::uint64_t pixels) override;

  // The checker's side, in the order of the offsets. The image whose first sub-block is at
  // `offset`, if it is decoded here with that code size and count of pixels: its number, else
  // -1. Images before it that were never claimed are dropped.
  int claim(std::uint64_t offset, unsigned code_size, std::uint64_t pixels);
  // Waits until the claimed image's data are decoded: its decoder (not finished), or null
  // when its data did not end with a Block Terminator.
  gifstream::LzwDecoder* decoded(int image);
  // The checker is done with the image's decoder.
  void release(int image);
  // The checker has read up to `offset`: the images before it that it did not claim are
  // dropped.
  void passed(std::uint64_t offset);
  // The checker claims no more: the writer waits no more.
  void checker_done();

 private:
  struct Slot;
  void work();

  void drop_before(std::uint64_t offset);  // with mutex_ held

  WrittenFile& file_;
  std::function<void()> flush_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::size_t next_ = 0;
  bool stopping_ = false, checker_done_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> threads_;
};

}  // namespace inspector
