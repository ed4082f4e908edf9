// One writer per statement and section. Each checks its line before it writes, writes its
// blocks at once, and returns its result code.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "builder/output.h"
#include "builder/results.h"
#include "builder/script_reader.h"
#include "gifstream/blocks.h"

namespace builder {

// The two statements every script begins with, each found by passing over other lines.
Result write_document_header(ScriptReader& script, OutputSink& out);
Result write_logical_screen(ScriptReader& script, OutputSink& out);

// A color table section: finds its setrgbcolortable line, then writes an entry per word.
// size_value: the announcing statement's table size, which the entries are compared with.
Result read_color_table_section(ScriptReader& script, OutputSink& out, std::int32_t size_value);

// A data sub-block section: one sub-block per line, the Block Terminator at endset.
Result read_sub_block_section(ScriptReader& script, OutputSink& out);

// The Image Descriptor that the nine values of an image statement give, each cut to its field.
gifstream::ImageDescriptor image_descriptor_of(std::span<const std::int32_t, 9> v);

// The statements of the statement loop. line: the statement line, its line feed cut.
Result write_image(std::string_view line, ScriptReader& script, OutputSink& out);
Result write_graphic_control(std::string_view line, OutputSink& out, const Profile& profile);
// Takes any line: the first ten characters stand in the keyword's place.
Result write_comment(std::string_view line, OutputSink& out, const Profile& profile);
Result write_plain_text(std::string_view line, ScriptReader& script, OutputSink& out);
Result write_application(std::string_view line, ScriptReader& script, OutputSink& out);
Result write_netscape_loop(std::string_view line, OutputSink& out, const Profile& profile);
// Any extension, its label given in hex, its data as a data sub-block section.
Result write_extension(std::string_view line, ScriptReader& script, OutputSink& out);
// An image from pixel rows, LZW-encoded; encoding lines among the rows can steer the encoder.
Result write_image_pixels(std::string_view line, ScriptReader& script, OutputSink& out);
// Lines of hex bytes up to endset, written as they stand.
Result write_raw_bytes(ScriptReader& script, OutputSink& out);
// seteoi: the 32-bit build's comment, then the Trailer.
Result write_end_of_image(OutputSink& out, const Profile& profile);

// One line of the statement loop, through the statement table.
Result compile_statement(std::string_view line, ScriptReader& script, OutputSink& out);

// Compiles a whole script.
Result run_sequencer(ScriptReader& script, OutputSink& out);

}  // namespace builder
