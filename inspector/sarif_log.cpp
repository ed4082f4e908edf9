/*
 * Writes one JSON log piece by piece, in a fixed order of calls: the constructor lists the rules
 * and opens the results array, each finding() adds an element, and finish() closes what is open.
 * The text is whole JSON only after finish(), and nothing may follow it. The flag first_ carries
 * the comma rule from call to call. A result points to its rule by the place in kChecks, so the
 * head must list the checks in that same order.
 */
#include "inspector/sarif_log.h"

#include <iterator>

#include "cli/program.h"
#include "textout/json_text.h"

namespace inspector {

std::string file_uri(std::string_view name) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string uri = name.starts_with('/') ? "file://" : "";
  for (const char c : name) {
    // A plain char may be signed: the byte C3 would then be negative and index kDigits before its
    // start. As unsigned it gives %C3.
    const auto b = static_cast<unsigned char>(c);
    const bool kept = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (kept) {
      uri += c;
    } else {
      uri += '%';
      uri += kDigits[b >> 4];
      uri += kDigits[b & 15];
    }
  }
  return uri;
}

SarifLog::SarifLog(textout::TextOut& out) : out_(out) {
  out_.put(
      "{\"version\":\"2.1.0\",\"runs\":[{\"tool\":{\"driver\":{\"name\":\"quessa\","
      "\"rules\":[\n");
  for (const CheckInfo& c : kChecks) {
    out_.put(&c == std::begin(kChecks) ? "" : ",\n");
    out_.put("{\"id\":\"");
    out_.put(c.name);
    out_.put("\",\"shortDescription\":{\"text\":");
    textout::put_json_string(out_, c.what);
    out_.put("},\"defaultConfiguration\":{\"level\":\"");
    out_.put(severity_name(c.severity));
    out_.put("\"}}");
  }
  out_.put("]}},\n\"results\":[\n");
}

void SarifLog::finding(std::string_view file, const Finding& f) {
  out_.put(first_ ? "" : ",\n");
  first_ = false;
  out_.put("{\"ruleId\":\"");
  out_.put(f.name);
  out_.put('"');
  if (const CheckInfo* info = find_check(f.name)) {
    out_.put(",\"ruleIndex\":");
    textout::put_decimal(out_, static_cast<std::uint64_t>(info - std::begin(kChecks)));
  }
  out_.put(",\"level\":\"");
  out_.put(severity_name(f.severity));
  out_.put("\",\"message\":{\"text\":");
  textout::put_json_string(out_, f.message);
  out_.put("},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":{");
  if (cli::names_standard_input(file)) {
    out_.put("\"description\":{\"text\":\"standard input\"}");
  } else {
    // The URI is built again only when the name changes. Both strings start empty, which is also
    // right for an empty name.
    if (file != uri_file_) {
      uri_file_ = file;
      uri_ = file_uri(file);
    }
    out_.put("\"uri\":\"");
    out_.put(uri_);
    out_.put('"');
  }
  out_.put("},\"region\":{\"byteOffset\":");
  textout::put_decimal(out_, f.offset);
  out_.put(",\"byteLength\":1}}}]}");
}

void SarifLog::finish(bool successful) {
  out_.put(first_ ? "" : "\n");
  out_.put("],\n\"invocations\":[{\"executionSuccessful\":");
  out_.put(successful ? "true" : "false");
  out_.put("}]}]}\n");
}

}  // namespace inspector
