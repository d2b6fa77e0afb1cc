#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "opsys/console.h"

namespace lumo::opsys {

std::expected<void, Error> WriteStandardStream(StandardStream stream, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(static_cast<int>(stream), p, left);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(Error{std::generic_category().message(errno)});
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return {};
}

void IgnoreOutputSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

// POSIX streams never translate line ends.
void SetBinaryStdio() {}

// Terminals take their character set from the locale; there is nothing to switch.
void UseUTF8Console() {}

// A terminal is shared with the shell that started the program.
bool LogOnlyToFile() {
  return false;
}

void EndProcess(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace lumo::opsys
