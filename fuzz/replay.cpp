// Runs a fuzz target over files, each behind every option prefix given, so that the test suite
// checks the target's properties too: replay <hex prefix>,<hex prefix>... <file>...
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "gifstream/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <hex prefix>,... <file>...\n", argv[0]);
    return 2;
  }
  std::vector<std::vector<std::uint8_t>> prefixes;
  std::string_view list = argv[1];
  for (std::size_t at = 0; at <= list.size();) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    prefixes.push_back(gifstream::from_hex(list.substr(at, comma - at)));
    at = comma + 1;
  }
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot be read\n", argv[i]);
      return 2;
    }
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
    for (const auto& prefix : prefixes) {
      std::vector<std::uint8_t> input = prefix;
      input.insert(input.end(), file.begin(), file.end());
      LLVMFuzzerTestOneInput(input.data(), input.size());
    }
  }
  return 0;
}
