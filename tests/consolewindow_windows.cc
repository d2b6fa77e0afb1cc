// Starts a program in the console of this program, as a player's console window would
// run it, for end-to-end tests under Wine, whose console is a terminal the test reads.
//   consolewindow.exe own USERNAME PROGRAM     PROGRAM is left the only process of the
//                                              console (a double click on PROGRAM)
//   consolewindow.exe shared USERNAME PROGRAM  PROGRAM shares the console with this
//                                              program (started from a terminal)
// PROGRAM runs with USERNAME set to USERNAME and the console as its standard streams.
// This program ends when PROGRAM does, with its exit status (1 when it cannot start it,
// said on standard error).
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fputs("usage: consolewindow.exe own|shared USERNAME PROGRAM\n", stderr);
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
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(info.hProcess, &status);
  CloseHandle(info.hProcess);
  return static_cast<int>(status);
}
