// The few file operations of the store whose safe form differs between platforms. File names are
// UTF-8 and relative to the working directory.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "errors/error.h"

namespace lumo::settingsdb {

// Replaces the whole content of `fileName` with `text` atomically: writes a new
// temporary file beside it (a name that does not end in ".json"; 0644 less the
// umask where there are permission bits), flushes it to the disk and renames it
// over `fileName`. On Windows, which refuses to rename over a file that is open, a
// rename waits for the reads of this process that have an entry open. On failure the temporary file
// is removed, `fileName` is left as it was, and the error holds the failed operation and the
// system's own text.
[[nodiscard]] std::expected<void, Error> writeFileAtomic(const std::string& fileName,
                                                         std::string_view text);

// The whole content of `fileName`: the text of one writeFileAtomic, never a part.
// On failure the error holds the failed
// operation and the system's own text.
[[nodiscard]] std::expected<std::string, Error> readWholeFile(const std::string& fileName);

}  // namespace lumo::settingsdb
