/*
 * Turns arbitrary bytes into JSON strings from which the bytes can be recovered. Well-formed UTF-8
 * goes out as itself or as an escape, and each byte that fits no character as a lone surrogate.
 * JsonStringWriter accepts input in pieces and carries an unfinished character from one put to the
 * next, so finish must come before well_formed is relied on. If a string was not well formed, a
 * second member with "_hex" added to the key follows it; put_json_text makes it from the caller's
 * bytes, JsonTextWriter from a copy of limited size.
 */
#include "textout/json_text.h"

#include <algorithm>
#include <cstring>

namespace textout {
namespace {

constexpr char kLowerDigits[] = "0123456789abcdef";

// A byte written as itself inside a JSON string, with nothing to look at before or after it.
constexpr bool is_plain(std::uint8_t b) { return b >= 0x20 && b < 0x7F && b != '"' && b != '\\'; }

// Writes exactly four digits, so code must not exceed 0xFFFF.
void put_u_escape(TextOut& out, unsigned code) {
  char* p = out.reserve(6);
  p[0] = '\\';
  p[1] = 'u';
  p[2] = kLowerDigits[(code >> 12) & 15];
  p[3] = kLowerDigits[(code >> 8) & 15];
  p[4] = kLowerDigits[(code >> 4) & 15];
  p[5] = kLowerDigits[code & 15];
  out.commit(p + 6);
}

void put_ascii_special(TextOut& out, std::uint8_t b) {
  switch (b) {
    case '"':
      out.put("\\\"");
      return;
    case '\\':
      out.put("\\\\");
      return;
    case '\n':
      out.put("\\n");
      return;
    case '\r':
      out.put("\\r");
      return;
    case '\t':
      out.put("\\t");
      return;
    case '\b':
      out.put("\\b");
      return;
    case '\f':
      out.put("\\f");
      return;
    default:
      put_u_escape(out, b);  // the other C0 controls and DEL
  }
}

// A character's length and the range of its second byte, by its first byte; 0 for a byte that
// begins no well-formed character.
struct Lead {
  // low and high bound the second byte only; later bytes may be anything from 0x80 to 0xBF.
  std::uint8_t length, low, high;
};
constexpr Lead lead_of(std::uint8_t b) {
  // C0 and C1 are left out because they could only begin overlong forms.
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};  // no overlong forms
  if (b == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
  return {0, 0, 0};
}

}  // namespace

void JsonStringWriter::put(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Runs of plain bytes go out in one piece, but only with no character pending; otherwise the
    // byte must first go through put_special, which settles the broken one.
    if (pending_size_ == 0 && is_plain(bytes[i])) {
      std::size_t n = i + 1;
      while (n < bytes.size() && is_plain(bytes[n])) ++n;
      out_.put(std::string_view(reinterpret_cast<const char*>(bytes.data() + i), n - i));
      i = n;
      continue;
    }
    put_special(bytes[i]);
    ++i;
  }
}

void JsonStringWriter::put_special(std::uint8_t b) {
  if (pending_size_ > 0) {
    if (b >= next_low_ && b <= next_high_) {
      pending_[pending_size_++] = b;
      // The narrower range applied to the second byte alone.
      next_low_ = 0x80;
      next_high_ = 0xBF;
      if (pending_size_ < length_) return;
      if (length_ == 2 && pending_[0] == 0xC2 && pending_[1] < 0xA0) {
        put_u_escape(out_, pending_[1]);  // a C1 control
      } else {
        out_.put(std::string_view(reinterpret_cast<const char*>(pending_.data()), length_));
      }
      pending_size_ = 0;
      return;
    }
    put_pending_as_bytes();  // then b begins anew
  }
  if (b < 0x80) {
    if (is_plain(b)) {
      out_.put(static_cast<char>(b));
    } else {
      put_ascii_special(out_, b);
    }
    return;
  }
  const Lead lead = lead_of(b);
  if (lead.length == 0) {
    well_formed_ = false;
    put_u_escape(out_, 0xDC00u + b);
    return;
  }
  pending_[0] = b;
  pending_size_ = 1;
  length_ = lead.length;
  next_low_ = lead.low;
  next_high_ = lead.high;
}

void JsonStringWriter::put_pending_as_bytes() {
  if (pending_size_ == 0) return;
  well_formed_ = false;
  for (std::size_t k = 0; k < pending_size_; ++k) put_u_escape(out_, 0xDC00u + pending_[k]);
  pending_size_ = 0;
}

// Input that stops inside a character leaves bytes pending, which count as ill-formed.
void JsonStringWriter::finish() { put_pending_as_bytes(); }

void JsonTextWriter::put(std::span<const std::uint8_t> bytes) {
  string_.put(bytes);
  if (!held_whole_) return;
  // held_ never outgrows kMaxTwinBytes, so the subtraction cannot wrap. Once the limit is passed,
  // nothing more is held.
  if (bytes.size() > kMaxTwinBytes - held_.size()) {
    held_whole_ = false;
    held_ = std::string();  // its memory too
    return;
  }
  held_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void JsonTextWriter::finish(std::string_view key) {
  // Must precede the closing quote, since it may still write escapes.
  string_.finish();
  out_.put('"');
  if (string_.well_formed()) return;
  if (held_whole_) {
    put_hex_twin(out_, key, {reinterpret_cast<const std::uint8_t*>(held_.data()), held_.size()});
  } else {
    // null tells a reader that the bytes were too many to hold, instead of giving a cut-off copy.
    out_.put(",\"");
    out_.put(key);
    out_.put("_hex\":null");
  }
}

void put_hex_twin(TextOut& out, std::string_view key, std::span<const std::uint8_t> bytes) {
  out.put(",\"");
  // The key is written without escaping, so it must contain nothing that JSON would need escaped.
  out.put(key);
  out.put("_hex\":\"");
  // Each byte takes two digits, so a run of this length fits one reservation.
  constexpr std::size_t kRun = TextOut::kMaxReserve / 2;
  for (std::size_t at = 0; at < bytes.size(); at += kRun) {
    const std::size_t n = std::min(kRun, bytes.size() - at);
    char* p = out.reserve(2 * n);
    for (std::size_t k = 0; k < n; ++k, p += 2)
      std::memcpy(p, kHexTable.entry[bytes[at + k]].data(), 2);
    out.commit(p);
  }
  out.put('"');
}

void put_json_text(TextOut& out, std::string_view key, std::span<const std::uint8_t> bytes) {
  if (!put_json_string(out, bytes)) put_hex_twin(out, key, bytes);
}

bool put_json_string(TextOut& out, std::span<const std::uint8_t> bytes) {
  out.put('"');
  JsonStringWriter w(out);
  w.put(bytes);
  w.finish();
  out.put('"');
  return w.well_formed();
}

namespace {

class StringSink final : public gifstream::ByteSink {
 public:
  explicit StringSink(std::string& s) : s_(s) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    s_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  }

 private:
  std::string& s_;
};

}  // namespace

std::string json_text(std::string_view key, std::string_view s) {
  std::string result;
  StringSink sink(result);
  {
    // The inner block ends the writer's life before result is returned.
    TextOut out(sink, false, TextOut::kMaxReserve);
    put_json_text(out, key, s);
  }
  return result;
}

void put_decimal(TextOut& out, std::uint64_t v) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits.
  char digits[20];
  char* p = digits + sizeof digits;
  // Fills from the end: 407 stores 7, 0, then 4. Testing afterwards lets zero still give one
  // digit.
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  out.put(std::string_view(p, static_cast<std::size_t>(digits + sizeof digits - p)));
}

}  // namespace textout
