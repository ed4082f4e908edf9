#include "inspector/findings.h"

namespace inspector {

void put_finding(textout::TextOut& out, std::string_view file, const Finding& f) {
  out.put_line_text(file);
  out.put(':');
  char* p = out.reserve(24);
  char digits[20];
  std::size_t n = 0;
  std::uint64_t v = f.offset;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *p++ = digits[--n];
  out.commit(p);
  out.put(": ");
  out.put(severity_name(f.severity));
  out.put(": ");
  out.put_text(f.message);
  out.put(" [");
  out.put(f.name);
  out.put("]\n");
}

}  // namespace inspector
