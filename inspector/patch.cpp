/*
 * Writes and undoes patches: lines of JSON that record what a repair deleted from a file and what
 * it inserted, so that the repaired copy and the patch together give the file back. PatchWriter
 * streams each edit as one line through begin, deleted, inserted and end, in that order.
 * undo_patch walks both inputs once, front to back: PatchReader parses the patch while Undo copies
 * the bytes between edits, writes the deleted ones and consumes the inserted ones. Undo counts and
 * hashes both sides on the way, so the final verdict comes after the last byte is written.
 */
#include "inspector/patch.h"

#include <algorithm>
#include <array>

#include "gifstream/reader.h"
#include "inspector/findings.h"

namespace inspector {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Fills the text from its last digit back, four bits a step, so leading zeros stay: 0x1F gives
// fourteen zeros and "1f". PatchReader::hash insists on these 16 digits.
std::string hash_text(std::uint64_t h) {
  std::string s(16, '0');
  constexpr char kLower[] = "0123456789abcdef";
  for (std::size_t i = 16; i-- > 0; h >>= 4) s[i] = kLower[h & 15];
  return s;
}

// Takes an int so that the negative value peek gives at the end of the input falls through to -1
// like any other non-digit.
int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The patch read back, token by token, in the form PatchWriter writes (spaces allowed between
// tokens, one object a line).
class PatchReader {
 public:
  static constexpr std::size_t kMaxText = 4096;  // a check's name or a sentence
  explicit PatchReader(gifstream::ByteSource& source) : in_(source) {}

  bool failed() const { return in_.failed(); }
  std::uint64_t line() const { return line_; }

  // Spaces, tabs and carriage returns; with `lines`, line feeds too.
  void skip_space(bool lines = false) {
    for (int c = in_.peek(); c == ' ' || c == '\t' || c == '\r' || (lines && c == '\n');
         c = in_.peek()) {
      // Keeps line() right for the messages of malformed.
      if (c == '\n') ++line_;
      (void)in_.take(1);
    }
  }
  bool take(char c) {
    skip_space();
    // The cast keeps a char above 0x7F from turning negative and so never matching the byte.
    if (in_.peek() != static_cast<unsigned char>(c)) return false;
    (void)in_.take(1);
    return true;
  }
  // `"key":`, with `first` the '{' before it, or else a ',' before it.
  bool key(std::string_view name, bool first = false) {
    // The keys must come in the order the writer puts them, since each call names the one key it
    // accepts. A failed call may already have consumed input; callers give up rather than try
    // another key.
    if (!take(first ? '{' : ',')) return false;
    std::string text;
    return string(text) && text == name && take(':');
  }
  bool end_of_line() {
    if (!take('}')) return false;
    skip_space();
    const int c = in_.peek();
    if (c == '\n') {
      ++line_;
      (void)in_.take(1);
      return true;
    }
    // The last line may end with the input instead of a line feed.
    return c < 0;
  }
  bool at_end() {
    skip_space(true);
    return in_.peek() < 0;
  }
  bool number(std::uint64_t& value) {
    skip_space();
    value = 0;
    int c = in_.peek();
    if (c < '0' || c > '9') return false;
    // "0" is a number, "07" is not.
    if (c == '0' && in_.peek(1) >= '0' && in_.peek(1) <= '9') return false;
    for (; c >= '0' && c <= '9'; c = in_.peek()) {
      const auto digit = static_cast<std::uint64_t>(c - '0');
      // Tests before multiplying, so value never wraps. The largest value ends in 5: after
      // 1844674407370955161 a digit 5 passes, and a digit 6 is refused because the bound drops to
      // 1844674407370955160.
      if (value > (UINT64_MAX - digit) / 10) return false;
      value = value * 10 + digit;
      (void)in_.take(1);
    }
    return true;
  }
  // A string of at most kMaxText bytes; of the escapes, those PatchWriter writes.
  bool string(std::string& text) {
    text.clear();
    if (!take('"')) return false;
    for (;;) {
      int c = in_.peek();
      // A raw line feed fails here, so an unclosed string cannot run on into the next edit.
      if (c < 0 || c == '\n' || text.size() >= kMaxText) return false;
      (void)in_.take(1);
      if (c == '"') return true;
      if (c == '\\') {
        c = in_.peek();
        (void)in_.take(1);
        if (c == 'u') {
          int v = 0;
          for (int i = 0; i < 4; ++i) {
            const int d = hex_value(in_.peek());
            if (d < 0) return false;
            (void)in_.take(1);
            v = v * 16 + d;
          }
          c = v < 0x80 ? v : '?';
        } else if (c == 'n') {
          c = '\n';
        } else if (c != '"' && c != '\\' && c != '/') {
          return false;
        }
      }
      text += static_cast<char>(c);
    }
  }
  // A string of hex digit pairs, handed to `bytes` a piece at a time.
  template <typename Bytes>
  bool hex(Bytes&& bytes) {
    if (!take('"')) return false;
    // Pieces keep memory fixed however many bytes an edit holds; kMaxText does not apply here.
    std::array<std::uint8_t, 4096> piece{};
    std::size_t n = 0;
    for (;;) {
      const int c = in_.peek();
      if (c == '"') {
        (void)in_.take(1);
        // An empty string succeeds without a call to `bytes`: an edit may delete nothing or insert
        // nothing.
        return n == 0 || bytes(std::span<const std::uint8_t>(piece.data(), n));
      }
      // Both digits are looked at before either is taken; a lone digit before the closing quote
      // makes low -1 and fails.
      const int high = hex_value(c), low = hex_value(in_.peek(1));
      if (high < 0 || low < 0) return false;
      (void)in_.take(2);
      piece[n++] = static_cast<std::uint8_t>(high * 16 + low);
      if (n == piece.size()) {
        if (!bytes(std::span<const std::uint8_t>(piece.data(), n))) return false;
        n = 0;
      }
    }
  }
  bool hash(std::uint64_t& value) {
    std::string text;
    if (!string(text) || text.size() != 16) return false;
    value = 0;
    for (const char c : text) {
      const int d = hex_value(c);
      if (d < 0) return false;
      value = value << 4 | static_cast<std::uint64_t>(d);
    }
    return true;
  }

 private:
  gifstream::Reader in_;
  std::uint64_t line_ = 1;
};

// Reads the fields in the order patch_header_line writes them. The spaces that pad the line after
// its '}' are skipped by end_of_line.
bool read_header(PatchReader& p, PatchHeader& h) {
  std::string format;
  return p.key("patch", true) && p.string(format) && format == kPatchFormat &&
         p.key("input_size") && p.number(h.input_size) && p.key("input_hash") &&
         p.hash(h.input_hash) && p.key("output_size") && p.number(h.output_size) &&
         p.key("output_hash") && p.hash(h.output_hash) && p.key("edits") && p.number(h.edits) &&
         p.end_of_line();
}

// The repaired copy as undo reads it: counted and hashed, compared where the patch says what
// the repair inserted.
class Undo {
 public:
  Undo(gifstream::ByteSource& repaired, gifstream::ByteSink& out) : in_(repaired), out_(out) {}

  bool write(std::span<const std::uint8_t> bytes) {
    out_hash_.add(bytes);
    out_size_ += bytes.size();
    return out_.write(bytes);
  }
  // Copies the next `n` bytes of the repaired copy; false where it ends first.
  bool copy(std::uint64_t n) {
    while (n > 0) {
      const auto bytes = take(static_cast<std::size_t>(std::min<std::uint64_t>(n, kPiece)));
      // take may give fewer bytes than asked for, hence the loop, but an empty piece means the end
      // or a failed read; mismatch tells the two apart.
      if (bytes.empty()) return false;
      n -= bytes.size();
      if (!write(bytes)) return false;
    }
    return true;
  }
  void copy_rest() {
    for (auto bytes = take(kPiece); !bytes.empty(); bytes = take(kPiece)) (void)write(bytes);
  }
  // The next bytes of the repaired copy are `bytes`: consumed.
  bool expect(std::span<const std::uint8_t> bytes) {
    // Bytes that differ have been consumed and hashed by the time this returns false, so in_size()
    // is then past the start of the difference.
    while (!bytes.empty()) {
      const auto got = take(bytes.size());
      if (got.empty() || !std::equal(got.begin(), got.end(), bytes.begin())) return false;
      bytes = bytes.subspan(got.size());
    }
    return true;
  }
  std::uint64_t in_size() const { return in_size_; }
  std::uint64_t in_hash() const { return in_hash_.value(); }
  std::uint64_t out_size() const { return out_size_; }
  std::uint64_t out_hash() const { return out_hash_.value(); }
  bool read_failed() const { return in_.failed(); }

 private:
  static constexpr std::size_t kPiece = gifstream::Reader::kBufferSize;
  // Every read of the repaired copy goes through here. A read straight from in_ would leave its
  // bytes out of the size and hash that undo_patch compares at the end.
  std::span<const std::uint8_t> take(std::size_t n) {
    const auto bytes = in_.take(n);
    in_hash_.add(bytes);
    in_size_ += bytes.size();
    return bytes;
  }
  gifstream::Reader in_;
  gifstream::ByteSink& out_;
  gifstream::Hash64 in_hash_, out_hash_;
  std::uint64_t in_size_ = 0, out_size_ = 0;
};

UndoResult malformed(const PatchReader& p, std::string_view what) {
  // Comes first because a failed read looks like a patch that stops short, and would otherwise be
  // reported as a malformed line.
  if (p.failed()) return {UndoOutcome::kReadFailed, "the patch could not be read"};
  return {UndoOutcome::kMalformed,
          "line " + std::to_string(p.line()) + " of the patch is not " + std::string(what)};
}

}  // namespace

std::string patch_header_line(const PatchHeader& h) {
  std::string line = "{\"patch\":\"" + std::string(kPatchFormat) +
                     "\",\"input_size\":" + std::to_string(h.input_size) + ",\"input_hash\":\"" +
                     hash_text(h.input_hash) +
                     "\",\"output_size\":" + std::to_string(h.output_size) + ",\"output_hash\":\"" +
                     hash_text(h.output_hash) + "\",\"edits\":" + std::to_string(h.edits) + "}";
  // Pads the header to a fixed length, line feed included, the same as patch_placeholder_line. The
  // header can therefore replace the placeholder once sizes, hashes and the edit count are known,
  // without moving the edits after it. resize would also cut a longer line, so kPatchHeaderSize
  // must leave room for the longest numbers.
  line.resize(kPatchHeaderSize - 1, ' ');
  return line + '\n';
}

std::string patch_placeholder_line() { return std::string(kPatchHeaderSize - 1, ' ') + '\n'; }

void PatchWriter::put(std::string_view text) {
  (void)out_.write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void PatchWriter::put_hex(std::span<const std::uint8_t> bytes) {
  std::array<char, 1024> text{};
  while (!bytes.empty()) {
    // Two digits a byte: at most 512 bytes fill the 1024 characters of one pass.
    const std::size_t n = std::min(bytes.size(), text.size() / 2);
    for (std::size_t i = 0; i < n; ++i) {
      text[2 * i] = kHexDigits[bytes[i] >> 4];
      text[2 * i + 1] = kHexDigits[bytes[i] & 15];
    }
    put({text.data(), 2 * n});
    bytes = bytes.subspan(n);
  }
}

// Leaves the "delete" string open, so deleted can be called any number of times, or not at all.
// `check` goes in without escapes and has to be plain text.
void PatchWriter::begin(std::uint64_t offset, std::string_view check) {
  put("{\"offset\":" + std::to_string(offset) + ",\"check\":\"" + std::string(check) +
      "\",\"delete\":\"");
  inserting_ = false;
}

void PatchWriter::deleted(std::span<const std::uint8_t> bytes) { put_hex(bytes); }

// The first call closes the "delete" string and opens "insert"; later calls append to it. Deleted
// bytes must all come before, or they would land in the wrong string.
void PatchWriter::inserted(std::span<const std::uint8_t> bytes) {
  if (!inserting_) put("\",\"insert\":\"");
  inserting_ = true;
  put_hex(bytes);
}

void PatchWriter::end(std::string_view why) {
  // An edit that inserted nothing still gets an empty "insert", since undo_patch requires the key.
  if (!inserting_) put("\",\"insert\":\"");
  std::string text = "\",\"why\":\"";
  for (const char c : why) {
    if (c == '"' || c == '\\') text += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      text += "\\u00";
      text += kHexDigits[(c >> 4) & 15];
      text += kHexDigits[c & 15];
      continue;
    }
    text += c;
  }
  put(text + "\"}\n");
}

// Offsets count in the restored file, not in the repaired copy. For an edit at offset 10 that
// deleted AA and inserted BBCC, it copies 10 bytes, writes AA and consumes BB CC: 11 bytes out, 12
// in. Output is written before the hashes are compared, so the caller must not keep it unless the
// result is the default one returned at the end.
UndoResult undo_patch(gifstream::ByteSource& repaired, gifstream::ByteSource& patch,
                      gifstream::ByteSink& out, std::optional<std::uint64_t> repaired_size) {
  PatchReader p(patch);
  PatchHeader h;
  if (!read_header(p, h)) return malformed(p, "the first line of a patch that --repair writes");
  // With a known size, a wrong file is turned away before a byte is written; without one, the
  // comparison at the end catches it.
  if (repaired_size && *repaired_size != h.output_size)
    return {UndoOutcome::kMismatch, "the file has " + std::to_string(*repaired_size) +
                                        " bytes, and the patch was made with a copy of " +
                                        std::to_string(h.output_size)};
  Undo undo(repaired, out);
  const auto mismatch = [&](std::string why) {
    if (undo.read_failed())
      return UndoResult{UndoOutcome::kReadFailed, "the file could not be read"};
    return UndoResult{UndoOutcome::kMismatch, std::move(why)};
  };
  std::uint64_t after_last = 0;  // the offset after the bytes the last edit deleted
  for (std::uint64_t k = 0; k < h.edits; ++k) {
    std::uint64_t offset = 0;
    std::string check, why;
    if (!p.key("offset", true) || !p.number(offset))
      return malformed(p, "an edit that begins with its offset");
    // Also keeps the subtraction below from wrapping: out_size() still equals after_last here,
    // because consuming inserted bytes writes nothing.
    if (offset < after_last) return malformed(p, "an edit after the one before it");
    if (!undo.copy(offset - undo.out_size()))
      return mismatch("the file ends at byte " + std::to_string(undo.in_size()) +
                      ", before the place of the edit on line " + std::to_string(p.line()));
    if (!p.key("check") || !p.string(check) || find_check(check) == nullptr)
      return malformed(p, "an edit with the name of a check");
    if (!p.key("delete") || !p.hex([&](std::span<const std::uint8_t> b) { return undo.write(b); }))
      return malformed(p, "an edit with the bytes it deleted");
    // Taken before "insert" is read, though that would not change it; `place` must be taken here,
    // as expect moves in_size() on.
    after_last = undo.out_size();
    const std::uint64_t place = undo.in_size();
    bool fits = true;
    if (!p.key("insert") || !p.hex([&](std::span<const std::uint8_t> b) {
          // Returns true even after a difference, so that hex reads to the closing quote and a
          // malformed string is reported as such. Once fits is false, no more of the copy is
          // consumed.
          fits = fits && undo.expect(b);
          return true;
        }))
      return malformed(p, "an edit with the bytes it inserted");
    if (!fits)
      return mismatch("the bytes at byte " + std::to_string(place) +
                      " are not those the edit on line " + std::to_string(p.line()) +
                      " of the patch inserted");
    if (!p.key("why") || !p.string(why) || !p.end_of_line())
      return malformed(p, "an edit that ends with why it was made");
  }
  // The header's count ended the loop, so anything but white space left over means that count is
  // wrong.
  if (!p.at_end()) return malformed(p, "the end: the patch holds more edits than it counts");
  undo.copy_rest();
  if (undo.read_failed()) return {UndoOutcome::kReadFailed, "the file could not be read"};
  // Proves the bytes between the edits too, which the loop copied without comparing them to
  // anything.
  if (undo.in_size() != h.output_size || undo.in_hash() != h.output_hash)
    return {UndoOutcome::kMismatch,
            "the file is not the copy the patch was made with: its size or hash differs"};
  // Checks the result itself: a patch whose deleted bytes were altered can pass the comparison
  // above and fails here.
  if (undo.out_size() != h.input_size || undo.out_hash() != h.input_hash)
    return {UndoOutcome::kMismatch,
            "the bytes undone are not the file the patch was made from: their size or hash "
            "differs"};
  return {};
}

}  // namespace inspector
