// The single-line listing has the shape of the builder's statements: build a GIF from a
// script with the 16-bit builder, list it with -1, and find each statement's values again.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/test_kit.h"

namespace {

// Entries pair by position, not by meaning: an empty script_line adds nothing to the script, and
// an empty listing_line expects nothing. One statement can thus need several entries, as
// setnetscapeloop = 7 does, whose sub-block 03 01 07 00 carries the 7 low byte first.
struct Expect {
  std::string script_line;   // a statement or a section line
  std::string listing_line;  // the line of `quessa -1` that must show its values
};

TEST(SingleLineForm, ShowsTheValuesOfTheStatementsThatBuiltTheGif) {
  // The order matters twice, for the script as built and for the listing as compared. The last
  // value of setimagedescriptor, 2, shows up only further down, as LZW Code Size: 2.
  const std::vector<Expect> script = {
      {"setdocumentheader = GIF89a", "GIF Signature (GIF89a) verified for built.gif!"},
      {"setlogicalscreendescriptor = 300 200 1 0 7 1 2 49",
       "Logical Screen Descriptor: 300 200 1 0 7 1 2 49"},
      {"setrgbcolortable = 4", "Global Color Table:"},
      {"000000 FFFFFF FF0000 0000FF", "000000 FFFFFF FF0000 0000FF "},
      {"endset", ""},
      {"setnetscapeloop = 7", "Netscape application extension: NETSCAPE 2.0"},
      {"", "03 01 07 00"},
      {"setgraphiccontrolblock = 1 0 2 250 3", "Graphic Control Extension found: 1 0 2 250 3"},
      {"setcomment = hello there", "Comment found"},
      {"", "hello there"},
      {"", "Image Descriptor found!"},
      {"setimagedescriptor = 10 20 30 40 0 1 1 1 2", "Image Descriptor: 10 20 30 40 0 1 1 1"},
      {"setrgbcolortable = 2", "Local Color Table:"},
      {"0A1B2C 3D4E5F", "0A1B2C 3D4E5F "},
      {"endset", "LZW Code Size: 2"},
      {"05 01 02 03 04 05", "  Raster data sub-block listing:"},
      {"", "05 01 02 03 04 05 "},
      {"endset", ""},
      {"setplaintext = 1 2 3 4 5 6 7 8", "Plain text found: 1 2 3 4 5 6 7 8"},
      {"plain words", "plain words"},
      {"setapplicationextension = ABCDEFGH 1.0",
       "Unknown Application Extension found: ABCDEFGH 1.0"},
      {"03 DE AD BE", "  Data Sub-block listing:"},
      {"", "03 DE AD BE "},
      {"endset", ""},
      {"seteoi", "EOI/EOF encountered."},
  };
  test_kit::TempDir dir;
  std::string text;
  for (const Expect& e : script) {
    if (!e.script_line.empty()) text += e.script_line + "\n";
  }
  test_kit::write_file(dir / "script.txt", text);
  // Running both programs inside the folder lets them take bare file names, so the signature line
  // can be expected to say built.gif with no temporary path.
  const test_kit::RunOptions in_dir{.cwd = dir.path.string()};
  const auto built = test_kit::run_program({VORNIK16_PATH, "script.txt", "built.gif"}, in_dir);
  // The test stops here on failure, since there would be no GIF worth listing.
  ASSERT_EQ(0, built.status) << "the builder failed on the script";
  const auto listed = test_kit::run_program({QUESSA_PATH, "-1", "built.gif"}, in_dir);
  EXPECT_EQ(0, listed.status);
  const std::string& listing = listed.out;

  std::vector<std::string> want;
  for (const Expect& e : script) {
    if (!e.listing_line.empty()) want.push_back(e.listing_line);
  }
  std::vector<std::string> got;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) got.push_back(line);  // the empty line closing an extension
  }
  // Whole lines are compared in order, so a lost trailing space, a missing line or an extra one
  // fails.
  EXPECT_EQ(want, got) << listing;
}

}  // namespace
