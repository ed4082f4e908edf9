/*
 * Builds the progress message by hand in a caller's buffer and hands it to the console as pointer
 * and length, with no terminating NUL.
 */
#include "builder/console.h"

#include <cstring>
#include <string_view>

namespace builder {

std::size_t format_progress(char* buffer, std::uint32_t line) {
  static constexpr char kHead[] = "\rProcessing line #";
  static constexpr std::size_t kHeadSize = sizeof kHead - 1;
  std::memcpy(buffer, kHead, kHeadSize);
  // Ten digits hold 4294967295, so a message is at most 18 + 10 + 3 = 31 bytes.
  char digits[10];
  std::size_t n = 0;
  // Stores 407 as 7, 0, 4, to be copied out in reverse; the do loop gives 0 its one digit.
  do {
    digits[n++] = static_cast<char>('0' + line % 10);
    line /= 10;
  } while (line != 0);
  char* p = buffer + kHeadSize;
  while (n > 0) *p++ = digits[--n];
  std::memcpy(p, "...", 3);
  return static_cast<std::size_t>(p + 3 - buffer);
}

void show_progress(Console& console, std::uint32_t line) {
  char message[32];
  console.progress({message, format_progress(message, line)});
}

void show_progress_on_err(Console& console, std::uint32_t line) {
  char message[32];
  console.progress_on_err({message, format_progress(message, line)});
}

}  // namespace builder
