// A stand-in for the Windows process listings (wmic, powershell) in end-to-end tests
// under Wine: tests/fakelisting.sh as a Windows program, driven by the same files.
// Copied into a folder as <name>.exe, it plays the program <name>. Its state lives in
// files the test writes, in the folder "stand-in-state" beside that folder:
//   <name>.listing  printed on standard output, byte for byte; while it is missing, the
//                   stand-in says "No Instance(s) Available." on standard error and ends
//                   with status 0, as wmic does when no client runs;
//   <name>.fail     when present: prints "stand-in failure" on standard error and
//                   ends with exit status 3;
//   <name>.calls    one line appended per run: each argument (as the program's own
//                   parser reads its command line) followed by the byte 0x1F, then
//                   "stdin=" and the kinds of its standard input and standard error
//                   ("char" for the null device), e.g. "stdin=char/char".
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cwchar>
#include <string>

namespace {

std::string utf8(const wchar_t* text, int length) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
  return out;
}

std::string kind(HANDLE handle) {
  switch (GetFileType(handle)) {
    case FILE_TYPE_CHAR:
      return "char";
    case FILE_TYPE_PIPE:
      return "pipe";
    case FILE_TYPE_DISK:
      return "disk";
    default:
      return "unknown";
  }
}

bool writeAll(HANDLE handle, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    DWORD n = 0;
    if (!WriteFile(handle, data.data() + done, static_cast<DWORD>(data.size() - done), &n,
                   nullptr)) {
      return false;
    }
    done += n;
  }
  return true;
}

bool readFile(const std::wstring& path, std::string& out) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) {
    out.append(buffer, n);
  }
  CloseHandle(file);
  return true;
}

void appendFile(const std::wstring& path, const std::string& data) {
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    writeAll(file, data);
    CloseHandle(file);
  }
}

}  // namespace

int main() {
  wchar_t self[MAX_PATH * 4];
  DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  std::wstring exe(self, length);
  size_t slash = exe.find_last_of(L"\\/");
  std::wstring folder = exe.substr(0, slash);
  std::wstring name = exe.substr(slash + 1);
  if (size_t dot = name.rfind(L'.'); dot != std::wstring::npos) {
    name.resize(dot);
  }
  std::wstring state = folder.substr(0, folder.find_last_of(L"\\/")) + L"\\stand-in-state\\" + name;

  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);

  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::string call;
  for (int i = 1; i < count; ++i) {
    call += utf8(argv[i], static_cast<int>(std::wcslen(argv[i])));
    call += '\x1f';
  }
  LocalFree(argv);
  call += "stdin=" + kind(in) + "/" + kind(err) + "\n";
  appendFile(state + L".calls", call);

  std::string ignored;
  if (readFile(state + L".fail", ignored)) {
    writeAll(err, "stand-in failure\n");
    return 3;
  }
  std::string listing;
  if (!readFile(state + L".listing", listing)) {
    writeAll(err, "No Instance(s) Available.\r\n");
    return 0;
  }
  return writeAll(out, listing) ? 0 : 5;
}
