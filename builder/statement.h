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
inline constexpr std::string_view kEndSetKeyword = "endset";

// The keywords of the statement table, with what each compiles (endset is none of them).
struct StatementKeyword {
  std::string_view keyword;
  Subject subject;
};
inline constexpr StatementKeyword kStatementKeywords[] = {
    {kDocumentHeaderKeyword, Subject::kDocumentHeader},
    {kLogicalScreenKeyword, Subject::kLogicalScreen},
    {kColorTableKeyword, Subject::kColorTableSection},
    {kImageDescriptorKeyword, Subject::kImage},
    {kGraphicControlKeyword, Subject::kGraphicControl},
    {kCommentKeyword, Subject::kComment},
    {kPlainTextKeyword, Subject::kPlainText},
    {kApplicationKeyword, Subject::kApplication},
    {kNetscapeLoopKeyword, Subject::kNetscapeLoop},
    {kEndOfImageKeyword, Subject::kEndOfImage},
    {kExtensionKeyword, Subject::kExtension},
    {kRawBytesKeyword, Subject::kRawBytes},
};

// The line begins with the keyword, letters in either case; white space is not skipped.
bool keyword_test(std::string_view line, std::string_view keyword);

// From position keyword_length: white space, a separator word beginning with '=', white space,
// then the value part (possibly empty). nullopt: separator missing.
std::optional<std::string_view> parse_statement(std::string_view line, std::size_t keyword_length);

// The statement keyword the line begins with (no two pass for one line); nullptr for none.
const StatementKeyword* statement_keyword(std::string_view line);

}  // namespace builder
