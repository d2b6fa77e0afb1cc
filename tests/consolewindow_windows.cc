// Starts a program in a console window, as a player does, for end-to-end tests under
// Wine, and shows what that window holds.
//   consolewindow.exe own PROGRAM     PROGRAM gets a console of its own (a double
//                                      click): it is the only process of its console
//   consolewindow.exe shared PROGRAM  PROGRAM shares a console that this program made
//                                      (started from a terminal)
// In both, PROGRAM's standard streams are that console. This program prints
// "started\n" once PROGRAM runs, waits for a line (or the end) on its standard input,
// then prints the text of the console's screen, one row per line with the blanks at
// the end of each row removed, ends PROGRAM and exits with status 0 (1 when something
// failed, said on standard error).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

int fail(const char* what) {
  std::fprintf(stderr, "consolewindow: %s failed: error %lu\n", what, GetLastError());
  return 1;
}

// The rows of the screen of the console this process is attached to, up to the cursor.
bool screenText(std::string& text) {
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    return false;
  }
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (!GetConsoleScreenBufferInfo(out, &screen)) {
    CloseHandle(out);
    return false;
  }
  for (SHORT y = 0; y <= screen.dwCursorPosition.Y; ++y) {
    std::wstring row(static_cast<size_t>(screen.dwSize.X), L' ');
    DWORD n = 0;
    if (!ReadConsoleOutputCharacterW(out, row.data(), static_cast<DWORD>(row.size()), COORD{0, y},
                                     &n)) {
      CloseHandle(out);
      return false;
    }
    row.resize(n);
    while (!row.empty() && (row.back() == L' ' || row.back() == L'\0')) {
      row.pop_back();
    }
    text += utf8(row) + "\n";
  }
  CloseHandle(out);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: consolewindow.exe own|shared PROGRAM\n", stderr);
    return 2;
  }
  bool own = std::wstring(argv[1]) == L"own";
  _setmode(_fileno(stdout), _O_BINARY);
  // Standard output stays the pipe of the test: the C runtime holds on to the handle it
  // found at start, whatever console this process makes or attaches to later.
  if (!own) {
    FreeConsole();
    if (!AllocConsole()) {
      return fail("AllocConsole");
    }
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  HANDLE console[2] = {nullptr, nullptr};
  if (!own) {
    // The shared console's own handles, so that the program's streams are that console.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    console[0] = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, share, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    console[1] = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, share, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    if (console[0] == INVALID_HANDLE_VALUE || console[1] == INVALID_HANDLE_VALUE) {
      return fail("opening the console");
    }
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = console[0];
    startup.hStdOutput = console[1];
    startup.hStdError = console[1];
  }
  std::wstring command = L"\"" + std::wstring(argv[2]) + L"\"";
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, !own, own ? CREATE_NEW_CONSOLE : 0,
                      nullptr, nullptr, &startup, &info)) {
    return fail("CreateProcess");
  }
  CloseHandle(info.hThread);
  std::fputs("started\n", stdout);
  std::fflush(stdout);
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
  }
  if (own) {
    FreeConsole();
    if (!AttachConsole(info.dwProcessId)) {
      TerminateProcess(info.hProcess, 0);
      return fail("AttachConsole");
    }
  }
  std::string text;
  bool read = screenText(text);
  TerminateProcess(info.hProcess, 0);
  WaitForSingleObject(info.hProcess, 10000);
  CloseHandle(info.hProcess);
  if (!read) {
    return fail("reading the screen");
  }
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  return 0;
}
