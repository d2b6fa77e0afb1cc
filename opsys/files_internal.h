// What files.cc asks of files_posix.cc and files_windows.cc for the parts of the file
// operations that are the same on every platform.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "errors/error.h"

namespace lumo::opsys::internal {

// The id of this process, as TempFileName takes it.
unsigned long long ProcessId();

// Creates the file `fileName`, which must not exist (newFilePermissions less the umask
// where there are permission bits), writes all of `text` and flushes it to the disk.
// When the name is taken already, sets `nameTaken` and fails without touching it; on
// any other failure removes the file it made. Fails with the system's own text alone.
[[nodiscard]] std::expected<void, Error> WriteNewFile(const std::string& fileName,
                                                      std::string_view text, bool& nameTaken);

}  // namespace lumo::opsys::internal
