// The statement table: every keyword with what it compiles and the routine that compiles it.
// The statement loop dispatches through it, and the keyword test and the messages read it.
#pragma once

#include "builder/statement.h"
#include "builder/writers.h"

namespace builder {

inline constexpr StatementKeyword kStatementKeywords[] = {
    // Once each, at the start: found by write_document_header and write_logical_screen.
    {kDocumentHeaderKeyword, Subject::kDocumentHeader,
     [](std::string_view, ScriptReader&, OutputSink&) { return kSecondHeader; }},
    {kLogicalScreenKeyword, Subject::kLogicalScreen,
     [](std::string_view, ScriptReader&, OutputSink&) { return kSecondScreen; }},
    // Only as the section of a statement that announces a table.
    {kColorTableKeyword, Subject::kColorTableSection,
     [](std::string_view, ScriptReader&, OutputSink&) { return kStrayColorTable; }},
    {kImageDescriptorKeyword, Subject::kImage, write_image},
    {kGraphicControlKeyword, Subject::kGraphicControl,
     [](std::string_view line, ScriptReader& script, OutputSink& out) {
       return write_graphic_control(line, out, script.profile());
     }},
    {kCommentKeyword, Subject::kComment,
     [](std::string_view line, ScriptReader& script, OutputSink& out) {
       return write_comment(line, out, script.profile());
     }},
    {kPlainTextKeyword, Subject::kPlainText, write_plain_text},
    {kApplicationKeyword, Subject::kApplication, write_application},
    {kNetscapeLoopKeyword, Subject::kNetscapeLoop,
     [](std::string_view line, ScriptReader& script, OutputSink& out) {
       return write_netscape_loop(line, out, script.profile());
     }},
    {kEndOfImageKeyword, Subject::kEndOfImage,
     [](std::string_view, ScriptReader& script, OutputSink& out) {
       return write_end_of_image(out, script.profile());
     }},
    {kExtensionKeyword, Subject::kExtension, write_extension},
    {kRawBytesKeyword, Subject::kRawBytes,
     [](std::string_view, ScriptReader& script, OutputSink& out) {
       return write_raw_bytes(script, out);
     }},
    {kImagePixelsKeyword, Subject::kImagePixels, write_image_pixels},
};

}  // namespace builder
