#include <array>
#include <new>
#include <string>

#include "builder/language.h"
#include "builder/statement.h"
#include "builder/writers.h"
#include "gifstream/blocks.h"

namespace builder {

namespace {
Result end_of_image(OutputSink& out, const Profile& profile) {
  Result r = kOk;
  if (profile.writes_signature_comment)
    r = write_comment(std::string("SetComment = ").append(kSignatureText), out, profile);
  out.write_byte(gifstream::kTrailer);  // untested: a failure shows as the output's failure
  return r;
}

Result unknown_statement(std::string_view line, Console& console) {
  std::string message;
  message.reserve(line.size() + 2);
  message.append("\n").append(console.shown(line)).append("\n");
  console.err(message);
  return kUnknownStatement;
}

}  // namespace

Result compile_statement(std::string_view line, ScriptReader& script, OutputSink& out) {
  const Profile& profile = script.profile();
  const StatementKeyword* statement = statement_keyword(line);
  script.begin_statement(statement ? statement->subject : Subject::kRun);
  if (keyword_test(line, kDocumentHeaderKeyword)) return kSecondHeader;
  if (keyword_test(line, kLogicalScreenKeyword)) return kSecondScreen;
  if (keyword_test(line, kColorTableKeyword)) return kStrayColorTable;
  if (keyword_test(line, kImageDescriptorKeyword)) return write_image(line, script, out);
  if (keyword_test(line, kGraphicControlKeyword)) return write_graphic_control(line, out, profile);
  if (keyword_test(line, kCommentKeyword)) return write_comment(line, out, profile);
  if (keyword_test(line, kPlainTextKeyword)) return write_plain_text(line, script, out);
  if (keyword_test(line, kApplicationKeyword)) return write_application(line, script, out);
  if (keyword_test(line, kNetscapeLoopKeyword)) return write_netscape_loop(line, out, profile);
  if (keyword_test(line, kEndOfImageKeyword)) return end_of_image(out, profile);
  if (keyword_test(line, kExtensionKeyword)) return write_extension(line, script, out);
  if (keyword_test(line, kRawBytesKeyword)) return write_raw_bytes(script, out);
  if (keyword_test(line, kImagePixelsKeyword)) return write_image_pixels(line, script, out);
  return unknown_statement(line, script.console());
}

namespace {
// A statement that succeeded may still have met a failed write that it does not test, or a
// read error that it took for the end of the script.
Result settle(Result r, const ScriptReader& script, const OutputSink& out) {
  if (r != kOk) return r;
  if (script.failed()) return kScriptReadFailed;
  if (out.failed()) return kOutputFailed;
  return kOk;
}

Result compile_script(ScriptReader& script, OutputSink& out) {
  Result r = settle(write_document_header(script, out), script, out);
  if (r != kOk) return r;
  r = settle(write_logical_screen(script, out), script, out);
  if (r != kOk) return r;
  while (script.read_line()) {
    script.cut_line_feed();
    const std::string_view line = script.line();
    if (line.empty()) continue;
    r = settle(compile_statement(line, script, out), script, out);
    if (r != kOk) break;
  }
  r = settle(r, script, out);
  if (!script.console().quiet()) script.console().out("\n");  // ends the progress line
  return r;
}
}  // namespace

Result run_sequencer(ScriptReader& script, OutputSink& out) {
  try {
    return compile_script(script, out);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;  // the output is then removed as after any failure
  }
}

}  // namespace builder
