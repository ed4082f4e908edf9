// quessa --check --format sarif: one SARIF 2.1.0 log for the whole run, written as the findings
// come, so that memory stays constant: the tool with one rule per check, then one result per
// finding.
#pragma once

#include <string>
#include <string_view>

#include "inspector/findings.h"
#include "textout/text_out.h"

namespace inspector {

class SarifLog {
 public:
  // Writes the log's head, up to the first result.
  explicit SarifLog(textout::TextOut& out);
  // A finding of the file named `file` ("-": standard input, which has no URI). The checker
  // knows where a fault begins, not where it ends: each region is the one byte at its offset.
  void finding(std::string_view file, const Finding& f);
  // Closes the log; `successful`: every file could be read and the log written.
  void finish(bool successful);
  // What is written so far reaches the output, before a line on standard error.
  void flush() { out_.flush(); }

 private:
  textout::TextOut& out_;
  std::string uri_file_, uri_;  // the URI of the last file a finding named
  bool first_ = true;
};

// A file name as a URI reference: bytes other than letters, digits, "-._~/" percent-encoded,
// and an absolute path as a file: URI.
std::string file_uri(std::string_view name);

}  // namespace inspector
