// Keywords, the keyword test and the statement parse shared by every script reader.
#pragma once

#include <optional>
#include <string_view>

#include "builder/results.h"

namespace builder {

inline constexpr std::string_view kDocumentHeaderKeyword = "setdocumentheader";
inline constexpr std::string_view kLogicalScreenKeyword = "setlogicalscreendescriptor";
inline constexpr std::string_view kColorTableKeyword = "setrgbcolortable";
inline constexpr std::string_view kImageDescriptorKeyword = "setimagedescriptor";
inline constexpr std::string_view kGraphicControlKeyword = "setgraphiccontrolblock";
inline constexpr std::string_view kCommentKeyword = "setcomment";
inline constexpr std::string_view kPlainTextKeyword = "setplaintext";
inline constexpr std::string_view kApplicationKeyword = "setapplicationextension";
inline constexpr std::string_view kNetscapeLoopKeyword = "setnetscapeloop";
inline constexpr std::string_view kEndOfImageKeyword = "seteoi";
inline constexpr std::string_view kExtensionKeyword = "setextension";
inline constexpr std::string_view kRawBytesKeyword = "setrawbytes";
inline constexpr std::string_view kImagePixelsKeyword = "setimagepixels";
inline constexpr std::string_view kEndSetKeyword = "endset";
// The encoding lines of a setimagepixels section begin with this word.
inline constexpr std::string_view kEncodingLineWord = "lzw";

class ScriptReader;
class OutputSink;

// What the statement loop does with a line that begins with a keyword: line is the statement
// line, its line feed cut; the statement reads its sections from the script.
using CompileStatement = Result (*)(std::string_view line, ScriptReader& script, OutputSink& out);

// A row of the statement table (statement_table.h): a keyword, what it compiles, and how.
struct StatementKeyword {
  std::string_view keyword;
  Subject subject;
  CompileStatement compile;
};

// The line begins with the keyword, letters in either case; white space is not skipped.
bool keyword_test(std::string_view line, std::string_view keyword);

// From position keyword_length: white space, a separator word beginning with '=', white space,
// then the value part (possibly empty). nullopt: separator missing.
std::optional<std::string_view> parse_statement(std::string_view line, std::size_t keyword_length);

// The row of the statement table whose keyword the line begins with (no two pass for one
// line); nullptr for none.
const StatementKeyword* statement_keyword(std::string_view line);

}  // namespace builder
