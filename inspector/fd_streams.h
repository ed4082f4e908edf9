// The descriptor streams of the command-line layer, under the names the inspector's users know.
#pragma once

#include "cli/fd_streams.h"

namespace inspector {

using cli::FdSink;
using cli::FdSource;

}  // namespace inspector
