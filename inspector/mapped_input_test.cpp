#include "inspector/mapped_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cli/fd_streams.h"
#include "inspector/test_gif.h"
#include "inspector/walk.h"
#include "tests/test_kit.h"

namespace inspector {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Gif;

// One image of `sub_blocks` full raster sub-blocks, ended by a Trailer.
Bytes large_gif(int sub_blocks) {
  Gif gif;
  gif.header().screen(8, 8, 0).image(0, 0, 8, 8, 0).raw({8});
  for (int i = 0; i < sub_blocks; ++i) gif.sub_block(255);
  return gif.terminator().raw({gifstream::kTrailer}).bytes();
}

class MappedCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("mapped_input_test." + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Walks the mapped input open on in_fd into a copy in "copy.gif", as a run does.
  Result walk(int in_fd, const MappedInput& mapped, bool* cut_short, const Options& options = {}) {
    const int out_fd = ::open((dir_ / "copy.gif").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(out_fd, 0);
    CopySink copy(out_fd, true, in_fd, mapped.bytes());
    cli::FdSource source(in_fd);
    DiscardedListing listing;
    const Result result = inspect(source, listing, &copy, options, "in.gif", mapped.bytes());
    (void)copy.flush();
    *cut_short = copy.input_cut_short();
    ::close(out_fd);
    return result;
  }

  fs::path dir_;
};

// A file that grows after it was mapped is read on to its end, past the mapping; the kernel's
// copy of the mapped part and the written rest make the whole file.
TEST_F(MappedCopy, AFileThatGrowsIsReadToItsEnd) {
  const Bytes gif = large_gif(9000);              // over 2 MiB: several kernel copies
  const std::size_t first = gif.size() / 2 + 77;  // mid sub-block
  const fs::path in = dir_ / "in.gif";
  test_kit::write_file(in, std::span(gif).first(first));
  const int fd = ::open(in.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    const MappedInput mapped(fd);
    ASSERT_EQ(first, mapped.bytes().size());
    {
      const int append = ::open(in.c_str(), O_WRONLY | O_APPEND);
      ASSERT_EQ(static_cast<ssize_t>(gif.size() - first),
                ::write(append, gif.data() + first, gif.size() - first));
      ::close(append);
    }
    bool cut_short = true;
    EXPECT_EQ(kOk, walk(fd, mapped, &cut_short));
    EXPECT_FALSE(cut_short);
    EXPECT_FALSE(MappedInput::cut_short());
  }
  ::close(fd);
  const std::string copy = test_kit::read_file(dir_ / "copy.gif");
  EXPECT_TRUE(copy == std::string(gif.begin(), gif.end())) << copy.size() << " " << gif.size();
}

// A file cut short by another process while mapped would end the run with SIGBUS where the walk
// reads past the cut; instead the walk reads zeros there and the run is marked cut short, and
// the kernel's copy of bytes past the cut says so too.
TEST_F(MappedCopy, AFileCutShortWhileMappedIsAReadErrorNotADeath) {
  const Bytes gif = large_gif(9000);
  const fs::path in = dir_ / "in.gif";
  test_kit::write_file(in, gif);
  const auto cut = 25 * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const int fd = ::open(in.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    const MappedInput mapped(fd);
    ASSERT_EQ(gif.size(), mapped.bytes().size());
    ASSERT_FALSE(MappedInput::cut_short());
    // At a page's start: the next byte the walk reads is on a page the file no longer has.
    fs::resize_file(in, cut);
    bool cut_short = false;
    (void)walk(fd, mapped, &cut_short);  // whatever the zeros make of the rest
    EXPECT_TRUE(MappedInput::cut_short());
    EXPECT_TRUE(cut_short);
  }
  ::close(fd);
  // Only bytes of the file reached the copy.
  const std::string copy = test_kit::read_file(dir_ / "copy.gif");
  EXPECT_LE(copy.size(), cut);
  EXPECT_TRUE(copy == std::string(gif.begin(), gif.begin() + static_cast<long>(copy.size())));
}

// Stripped blocks between frames of over 1 MiB: the kernel copies each frame's stretch while
// the walk reads on, and the Header and Trailer the walk writes itself stay in their places.
TEST_F(MappedCopy, StretchesCopiedWhileTheWalkGoesOnKeepTheirOrder) {
  Gif gif, want;
  gif.header().screen(8, 8, 0);
  want.header().screen(8, 8, 0);
  for (int frame = 0; frame < 5; ++frame) {
    gif.graphic_control(0, static_cast<std::uint16_t>(frame), 0).comment({"frame"});
    for (Gif* g : {&gif, &want}) {
      g->image(0, 0, 8, 8, 0).raw({8});
      for (int i = 0; i < 4200 + frame; ++i) g->sub_block(static_cast<std::size_t>(255 - frame));
      g->terminator();
    }
  }
  gif.trailer();
  want.trailer();
  const fs::path in = dir_ / "in.gif";
  test_kit::write_file(in, gif.bytes());
  const int fd = ::open(in.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    const MappedInput mapped(fd);
    bool cut_short = true;
    EXPECT_EQ(kOk, walk(fd, mapped, &cut_short,
                        Options{.strip_comments = true, .strip_graphic_control = true}));
    EXPECT_FALSE(cut_short);
  }
  ::close(fd);
  const std::string copy = test_kit::read_file(dir_ / "copy.gif");
  const Bytes expected = want.bytes();
  EXPECT_TRUE(copy == std::string(expected.begin(), expected.end()))
      << copy.size() << " " << expected.size();
}

// Inputs that are no regular file with bytes are not mapped: they are read with read(2).
TEST(MappedInput, OnlyARegularFileWithBytesIsMapped) {
  int pipe_fds[2];
  ASSERT_EQ(0, ::pipe(pipe_fds));
  EXPECT_TRUE(MappedInput(pipe_fds[0]).bytes().empty());
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  const int null_fd = ::open("/dev/null", O_RDONLY);
  EXPECT_TRUE(MappedInput(null_fd).bytes().empty());
  ::close(null_fd);
}

}  // namespace
}  // namespace inspector
