// Starts a program in the console of this program, as a player's console window would
// run it, for end-to-end tests under Wine, whose console is a terminal the test reads.
//   consolewindow.exe own USERNAME PROGRAM     PROGRAM is left the only process of the
//                                              console (a double click on PROGRAM)
//   consolewindow.exe shared USERNAME PROGRAM  PROGRAM shares the console with this
//                                              program (started from a terminal)
//   consolewindow.exe shared USERNAME PROGRAM TITLEFILE
//                                              the same, and while PROGRAM runs, the
//                                              console's title (GetConsoleTitleW) is
//                                              written to TITLEFILE in UTF-8 each time
//                                              it changes
// PROGRAM runs with USERNAME set to USERNAME and the console as its standard streams.
// This program ends when PROGRAM does, with its exit status (1 when it cannot start it,
// said on standard error).
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The console's title now, in UTF-8; empty when it cannot be read.
std::string consoleTitle() {
  wchar_t title[1024];
  DWORD n = GetConsoleTitleW(title, 1024);
  if (n == 0) {
    return "";
  }
  int size =
      WideCharToMultiByte(CP_UTF8, 0, title, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string text(size > 0 ? size : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, title, static_cast<int>(n), text.data(), size, nullptr, nullptr);
  return text;
}

// Writes `text` to the file `path` (replacing it); false when it could not.
bool writeFile(const wchar_t* path, const std::string& text) {
  FILE* f = _wfopen(path, L"wb");
  if (f == nullptr) {
    return false;
  }
  bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && written;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4 && !(argc == 5 && std::wstring(argv[1]) == L"shared")) {
    std::fputs("usage: consolewindow.exe own|shared USERNAME PROGRAM [TITLEFILE]\n", stderr);
    return 2;
  }
  bool own = std::wstring(argv[1]) == L"own";
  SetEnvironmentVariableW(L"USERNAME", argv[2]);
  std::wstring command = L"\"" + std::wstring(argv[3]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // Started held, so that it counts the console's processes only once this one has
  // left the console.
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                      nullptr, &startup, &info)) {
    std::fprintf(stderr, "consolewindow: cannot start the program: error %lu\n", GetLastError());
    return 1;
  }
  if (own) {
    FreeConsole();
  }
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  if (argc == 5) {
    std::string shown;
    while (WaitForSingleObject(info.hProcess, 100) == WAIT_TIMEOUT) {
      std::string title = consoleTitle();
      if (title != shown && writeFile(argv[4], title)) {
        shown = title;
      }
    }
  }
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(info.hProcess, &status);
  CloseHandle(info.hProcess);
  return static_cast<int>(status);
}
