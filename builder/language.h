// What a script line can carry, shared by the builder and by the programs that write scripts
// for it.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace builder {

// Read as the end of the script: nothing after it is read.
inline constexpr char kCtrlZ = 0x1A;

// What the script reader makes of one byte of a line.
enum class LineByte {
  kKept,        // handed to the statement as it is
  kEndsLine,    // the line feed, kept as the line's last byte
  kEndsScript,  // Ctrl-Z: neither it nor anything after it is read
  kEndsText,    // NUL: the line's text ends before it; the rest of the line is passed over
  kDropped,     // a carriage return, where every one is dropped
  kKeptAlone,   // a carriage return kept unless a line feed follows it (CR LF reads as LF)
};

constexpr LineByte line_byte(char c, bool keeps_lone_cr) {
  switch (c) {
    case '\n':
      return LineByte::kEndsLine;
    case kCtrlZ:
      return LineByte::kEndsScript;
    case '\0':
      return LineByte::kEndsText;
    case '\r':
      return keeps_lone_cr ? LineByte::kKeptAlone : LineByte::kDropped;
    default:
      return LineByte::kKept;
  }
}

// True when a text of one line, written as `text` then a line feed, reads back as `text`.
constexpr bool line_carries(std::string_view text, bool keeps_lone_cr) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const LineByte b = line_byte(text[i], keeps_lone_cr);
    if (b != LineByte::kKept && !(b == LineByte::kKeptAlone && i + 1 < text.size())) return false;
  }
  return true;
}

// The longest text of setcomment and setplaintext: one data sub-block of it is written.
inline constexpr std::size_t kMaxText = 254;

// The most pixels an image of setimagepixels rows may have unless --max-pixels gives another
// limit: a file of a few hundred kilobytes can announce billions, which no run should write out
// or hold. The figure is the one common decoders take for a decompression bomb.
inline constexpr std::uint64_t kDefaultMaxPixels = 89'478'485;
inline constexpr std::string_view kMaxPixelsOption = "--max-pixels";
// What a command line is told when the option's N is missing or no count.
inline constexpr std::string_view kMaxPixelsWanted =
    ": --max-pixels takes a count of pixels, 1 or more\n";
// The N of "--max-pixels N": a decimal of at least 1; nullopt for anything else.
inline std::optional<std::uint64_t> pixel_limit_of(std::string_view word) {
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), n);
  if (ec != std::errc() || end != word.data() + word.size() || n == 0) return std::nullopt;
  return n;
}

// The comment the 32-bit build writes at seteoi, before the Trailer.
inline constexpr std::string_view kSignatureText = "GIF constructed by Vornik 0.02.";

}  // namespace builder
