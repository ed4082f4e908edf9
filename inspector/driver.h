// The inspector run from command line to result code, with the console handed in.
#pragma once

#include <span>
#include <string_view>

#include "cli/program.h"
#include "gifstream/streams.h"
#include "textout/text_out.h"

namespace inspector {

// Which console streams are terminals: on those, control characters in text taken from the file
// or the command line are shown escaped.
using Terminals = cli::Terminals;

// words[0] is the program's name. Opens and closes the named files itself; `out` gets the
// listing, `err` the banner, plan, messages and final line. Returns the result code.
// listing_discarded: `out` is /dev/null, so the listing need not be formatted at all.
// listing_buffer: the listing's text buffer, larger where `out` is a regular file.
int run(std::span<const std::string_view> words, gifstream::ByteSink& out, gifstream::ByteSink& err,
        bool listing_discarded = false, Terminals terminals = {},
        std::size_t listing_buffer = textout::TextOut::kBufferSize);

}  // namespace inspector
