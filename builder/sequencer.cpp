#include <array>
#include <new>
#include <string>

#include "builder/language.h"
#include "builder/statement_table.h"
#include "builder/writers.h"
#include "gifstream/blocks.h"

namespace builder {

Result write_end_of_image(OutputSink& out, const Profile& profile) {
  Result r = kOk;
  if (profile.writes_signature_comment)
    r = write_comment(std::string("SetComment = ").append(kSignatureText), out, profile);
  out.write_byte(gifstream::kTrailer);  // untested: a failure shows as the output's failure
  return r;
}

namespace {
Result unknown_statement(std::string_view line, Console& console) {
  std::string message;
  message.reserve(line.size() + 2);
  message.append("\n").append(console.shown(line)).append("\n");
  console.err(message);
  return kUnknownStatement;
}

}  // namespace

Result compile_statement(std::string_view line, ScriptReader& script, OutputSink& out) {
  const StatementKeyword* statement = statement_keyword(line);
  script.begin_statement(statement ? statement->subject : Subject::kRun);
  if (!statement) return unknown_statement(line, script.console());
  return statement->compile(line, script, out);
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
