#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "opsys/console.h"

namespace lumo::opsys {
namespace {

// The code pages found by UseUTF8Console; 0 while nothing was replaced. Atomic,
// because the console's control handler runs in a thread of its own.
std::atomic<UINT> savedInputCodePage{0};
std::atomic<UINT> savedOutputCodePage{0};

void restoreCodePages() {
  if (UINT input = savedInputCodePage.exchange(0); input != 0) {
    SetConsoleCP(input);
  }
  if (UINT output = savedOutputCodePage.exchange(0); output != 0) {
    SetConsoleOutputCP(output);
  }
}

// Puts the code pages back, then lets the system's default handling end the process.
BOOL WINAPI onConsoleControl(DWORD) {
  restoreCodePages();
  return FALSE;
}

int consoleProcessCount() {
  DWORD ids[2];
  return static_cast<int>(GetConsoleProcessList(ids, 2));
}

}  // namespace

std::expected<void, Error> WriteStandardStream(StandardStream stream, std::string_view bytes) {
  HANDLE handle =
      GetStdHandle(stream == StandardStream_OUTPUT ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return std::unexpected(Error{"no such stream"});
  }
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(handle, p, chunk, &written, nullptr)) {
      return std::unexpected(Errorf("write error %lu", static_cast<unsigned long>(GetLastError())));
    }
    if (written == 0) {
      return std::unexpected(Error{"the stream takes no bytes"});
    }
    p += written;
    left -= written;
  }
  return {};
}

// Windows ends no process for a closed pipe or a file-size limit.
void IgnoreOutputSignals() {}

void SetBinaryStdio() {
  std::fflush(stdout);
  std::fflush(stderr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void UseUTF8Console() {
  UINT input = GetConsoleCP();
  UINT output = GetConsoleOutputCP();
  if (input == 0 || output == 0) {
    return;  // no console
  }
  savedInputCodePage = input;
  savedOutputCodePage = output;
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
  SetConsoleCP(CP_UTF8);
  SetConsoleOutputCP(CP_UTF8);
}

bool LogOnlyToFile() {
  DWORD mode = 0;
  bool stderrIsConsole = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
  return ShouldLogOnlyToFile(consoleProcessCount(), stderrIsConsole);
}

void EndProcess(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  restoreCodePages();
  if (ShouldHoldWindow(consoleProcessCount(), status)) {
    std::fputs("Press Enter to close this window.\n", stdout);
    std::fflush(stdout);
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    }
  }
  std::_Exit(status);
}

}  // namespace lumo::opsys
