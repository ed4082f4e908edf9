// The names a run of many files takes: those of its command line, then those of its
// --files-from list, one a line or, with -0, each ended by a NUL byte.
#pragma once

#include <string>
#include <string_view>

#include "inspector/options.h"
#include "inspector/results.h"

namespace inspector {

// What a run of many files does with the names fed to it.
class NameFeedRun {
 public:
  virtual ~NameFeedRun() = default;
  // False when the run is to stop before the next name.
  virtual bool going_on() const = 0;
  // One file. stdin_is_list: standard input is the list, so "-" names no file.
  virtual void file(std::string_view name, bool stdin_is_list) = 0;
  // A name of the list that is longer than a list's name may be: `name` is its beginning.
  virtual void name_too_long(std::string_view name) = 0;
  // The list could not be opened (kNoInput) or read (kInputReadFailed); `line` says why, and
  // is empty when an interrupt ended the wait.
  virtual void list_failed(const std::string& line, Result result) = 0;
  // Everything written so far reaches its reader: the list waits for its next name.
  virtual void flush() = 0;
  // A name as standard error shows it.
  virtual std::string shown(std::string_view name) const = 0;
};

void feed_names(const CommandLine& cl, NameFeedRun& run);

}  // namespace inspector
