// shellapi.h needs windows.h first.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "opsys/process.h"
#include "opsys/utf16.h"
#include "opsys/wincommand.h"

namespace lumo::opsys {
namespace {

// With this variable set, the test program is the child of the tests below instead:
// it does what the variable's value names, writes its report on standard output, and
// ends before any test runs.
constexpr wchar_t childMode[] = L"LUMO_PROCESS_TEST_CHILD";
// Where a child that never ends writes its process id first.
constexpr wchar_t pidFileVariable[] = L"LUMO_PROCESS_TEST_PID_FILE";

// Widens each wchar_t to a char16_t unit, since Windows wide characters are UTF-16, then converts
// to UTF-8.
std::string utf8(const wchar_t* text) {
  std::wstring wide(text);
  return Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

// Text that is not valid UTF-8 gives an empty wide string instead of an error.
std::wstring wide(const std::string& text) {
  std::expected<std::u16string, Error> converted = Utf8ToUtf16(text);
  return converted ? std::wstring(converted->begin(), converted->end()) : std::wstring();
}

// WriteFile may write less than asked, so this loops on the count it reports. It stops silently at
// the first failed write, and an empty string writes nothing.
void writeAll(HANDLE handle, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    DWORD n = 0;
    if (!WriteFile(handle, data.data() + done, static_cast<DWORD>(data.size() - done), &n,
                   nullptr)) {
      return;
    }
    done += n;
  }
}

// The null device reports as "char" and a pipe as "pipe"; the streams test relies on both.
std::string fileType(HANDLE handle) {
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

// Runs inside the child copy of this program; the value returned becomes the process exit code. An
// unknown mode returns 100. "endless" and both "hang" modes never return on their own.
UINT childMain(const std::wstring& mode) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (mode == L"args") {
    // The arguments as the child's parser reads them, each ended by a NUL.
    int count = 0;
    // Entry 0 is the program itself and is skipped. A NUL after each argument keeps empty
    // arguments and blanks distinguishable for splitNul.
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::string report;
    for (int i = 1; i < count; ++i) {
      report += utf8(argv[i]);
      report += '\0';
    }
    LocalFree(argv);
    writeAll(out, report);
    return 0;
  }
  if (mode == L"streams") {
    // What the standard streams are; a read of the null device ends at once.
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[16];
    // Starts at 99 so a read that reports zero bytes can be told apart from an untouched count.
    DWORD n = 99;
    BOOL ok = ReadFile(in, buffer, sizeof buffer, &n, nullptr);
    // Goes to the child's standard error; the streams test checks that none of it reaches this
    // process's stderr.
    writeAll(err, "hidden\n");
    writeAll(out, "stdin=" + fileType(in) + " read=" + (ok ? std::to_string(n) : "failed") +
                      " stderr=" + fileType(err));
    return 0;
  }
  if (mode == L"bytes") {
    // The explicit length 8 keeps the NUL and the byte after it. The empty write then checks that
    // nothing is added.
    writeAll(out, std::string("a\r\r\nb\n\0\xff", 8));
    writeAll(out, "");
    writeAll(out, "end");
    return 0;
  }
  if (mode == L"big") {
    writeAll(out, std::string(3000000, 'x'));
    return 0;
  }
  if (mode == L"exit3") {
    writeAll(out, "partial");
    writeAll(err, "failing\n");
    return 3;
  }
  if (mode == L"crash") {
    // This value is returned as the exit code; ExitStatusOfTheChild checks how it is reported.
    return 0xC0000005;
  }
  if (mode == L"endless") {
    // Chunks of 65536 bytes, so the second chunk pushes a 64 KiB output limit past its bound.
    const std::string chunk(65536, 'x');
    for (;;) {
      writeAll(out, chunk);
    }
  }
  if (mode == L"hang" || mode == L"hang-with-child") {
    if (mode == L"hang-with-child") {
      // A second program of its own that never ends either; it notes its own id.
      SetEnvironmentVariableW(childMode, L"hang");
      wchar_t self[MAX_PATH * 4];
      GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
      STARTUPINFOW startup{};
      startup.cb = sizeof startup;
      PROCESS_INFORMATION process{};
      if (CreateProcessW(self, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                         &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
      }
    } else {
      wchar_t path[MAX_PATH * 4];
      DWORD n = GetEnvironmentVariableW(pidFileVariable, path, MAX_PATH * 4);
      // Zero means the variable is unset; a count of the buffer size or more means it did not fit.
      if (n > 0 && n < MAX_PATH * 4) {
        // CREATE_ALWAYS replaces the id left by any earlier run.
        HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        writeAll(file, std::to_string(GetCurrentProcessId()));
        CloseHandle(file);
      }
    }
    writeAll(out, "partial");
    // Never returns; only being ended stops it.
    Sleep(INFINITE);
  }
  return 100;
}

struct ChildHook {
  // A global object is constructed before main runs. A process started with the mode variable set
  // therefore runs childMain and exits before any test is seen. The mode must be 1 to 63
  // characters long.
  ChildHook() {
    wchar_t mode[64];
    DWORD n = GetEnvironmentVariableW(childMode, mode, 64);
    if (n > 0 && n < 64) {
      ExitProcess(childMain(mode));
    }
  }
} childHook;

std::string selfPath() {
  wchar_t path[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  // Uses the length GetModuleFileNameW reports, so the UTF-8 path is exactly this executable,
  // which the tests run as their child.
  return utf8(std::wstring(path, n).c_str());
}

// Sets the child's mode, and PATH when asked; puts both back afterwards.
class RunProgramWindowsTest : public ::testing::Test {
 protected:
  // Clears the mode so no later run inherits it, and restores PATH only if SetPath changed it. The
  // current folder is put back before the temporary folder is removed, because a test moves into
  // it. Errors are ignored here.
  void TearDown() override {
    SetEnvironmentVariableW(childMode, nullptr);
    if (pathChanged) {
      SetEnvironmentVariableW(L"PATH", savedPath.c_str());
    }
    if (!tempDir.empty()) {
      std::error_code ignored;
      std::filesystem::current_path(savedCwd, ignored);
      std::filesystem::remove_all(tempDir, ignored);
    }
  }

  void ChildMode(const wchar_t* mode) { SetEnvironmentVariableW(childMode, mode); }

  void SetPath(const std::string& value) {
    // Saves PATH only on the first call, so repeated calls still restore the original value. 32767
    // wide characters is the largest size an environment variable can have.
    if (!pathChanged) {
      wchar_t buffer[32767];
      DWORD n = GetEnvironmentVariableW(L"PATH", buffer, 32767);
      savedPath.assign(buffer, n);
      pathChanged = true;
    }
    SetEnvironmentVariableW(L"PATH", wide(value).c_str());
  }

  std::filesystem::path TempDir() {
    // Created on first use under a name holding this process id. The current folder is saved at
    // that moment for TearDown.
    if (tempDir.empty()) {
      savedCwd = std::filesystem::current_path();
      tempDir = std::filesystem::temp_directory_path() /
                ("lumo-process-test-" + std::to_string(GetCurrentProcessId()));
      std::filesystem::create_directories(tempDir);
    }
    return tempDir;
  }

  std::wstring savedPath;
  bool pathChanged = false;
  std::filesystem::path tempDir;
  std::filesystem::path savedCwd;
};

std::vector<std::string> splitNul(const std::string& report) {
  std::vector<std::string> out;
  size_t begin = 0;
  // Each piece ends at a NUL; any text after the last NUL is dropped. Example: "a\0\0" gives {"a",
  // ""}, and an empty report gives none.
  for (size_t end = report.find('\0'); end != std::string::npos; end = report.find('\0', begin)) {
    out.push_back(report.substr(begin, end - begin));
    begin = end + 1;
  }
  return out;
}

// Each list goes through RunProgram and back through the child's own parser. It covers empty
// arguments, quotes, trailing backslashes, %PATH% left unexpanded, shell metacharacters and
// non-ASCII text.
TEST_F(RunProgramWindowsTest, ArgumentsReachTheChildUnchanged) {
  ChildMode(L"args");
  const std::vector<std::vector<std::string>> lists = {
      {"PROCESS", "WHERE", "name='LeagueClientUx.exe'", "GET", "commandline"},
      {"-NoProfile", "-NonInteractive", "-Command",
       "Get-CimInstance -ClassName Win32_Process -Filter 'Name=''LeagueClientUx.exe''' | "
       "ForEach-Object { $_.CommandLine }"},
      {"", "a b", "\"q\"", "trail\\", "x y\\\\", "\\\"", "%PATH%", "&|<>^"},
      {"\xC3\xA9lise", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80"},
  };
  for (const std::vector<std::string>& args : lists) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::expected<std::string, Error> out = RunProgram(selfPath(), args);
    ASSERT_TRUE(out.has_value()) << out.error().message;
    EXPECT_EQ(splitNul(*out), args);
  }
}

TEST_F(RunProgramWindowsTest, StandardStreamsOfTheChild) {
  ChildMode(L"streams");
  // Captures this process's stderr while the child runs, to show the child's error output goes
  // elsewhere.
  testing::internal::CaptureStderr();
  std::expected<std::string, Error> out = RunProgram(selfPath(), {});
  std::string stderrText = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(out.has_value()) << out.error().message;
  // Standard input and standard error are the null device, not this process's streams.
  EXPECT_EQ(*out, "stdin=char read=0 stderr=char");
  EXPECT_EQ(stderrText, "");
}

TEST_F(RunProgramWindowsTest, OutputIsCapturedByteForByte) {
  ChildMode(L"bytes");
  std::expected<std::string, Error> out = RunProgram(selfPath(), {});
  ASSERT_TRUE(out.has_value()) << out.error().message;
  // The 8 bytes plus "end" make 11. Carriage returns, the NUL and the high byte arrive
  // untranslated.
  EXPECT_EQ(*out, std::string("a\r\r\nb\n\0\xff"
                              "end",
                              11));

  ChildMode(L"big");
  out = RunProgram(selfPath(), {});
  ASSERT_TRUE(out.has_value()) << out.error().message;
  // Both the full 3,000,000 bytes and their content are checked.
  EXPECT_EQ(out->size(), 3000000u);
  EXPECT_EQ(out->find_first_not_of('x'), std::string::npos);
}

// A child that prints without end or never ends is ended, with the programs it started,
// and its run fails with the limit it passed.
TEST_F(RunProgramWindowsTest, ProgramsPastTheirLimitsAreEnded) {
  using std::chrono::milliseconds;
  const std::filesystem::path pidFile = TempDir() / "pid";
  // The child inherits this variable and learns from it where to write its id.
  SetEnvironmentVariableW(pidFileVariable, pidFile.wstring().c_str());
  struct Case {
    const wchar_t* mode;
    ProgramLimits limits;
    std::string want;
  };
  // Each limit is {output bytes, time}: 64<<10 is 65536 bytes and 4<<20 is 4194304.
  const Case cases[] = {
      {L"endless",
       {size_t{64} << 10, milliseconds(30000)},
       "more than 64 KiB of output; the program was ended"},
      {L"hang",
       {size_t{4} << 20, milliseconds(500)},
       "still running after 500 ms; the program was ended"},
      {L"hang-with-child",
       {size_t{4} << 20, milliseconds(1500)},
       "still running after 1500 ms; the program was ended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.mode));
    std::error_code ignored;
    // Removing the file first means an id from an earlier case is never read. In "endless" mode no
    // file appears and the check below is skipped.
    std::filesystem::remove(pidFile, ignored);
    ChildMode(c.mode);
    std::expected<ProgramRun, Error> run = RunProgramToEnd(selfPath(), {}, c.limits);
    ASSERT_TRUE(run.has_value()) << run.error().message;
    EXPECT_EQ(run->exitStatus, -1);
    EXPECT_EQ(run->failure, c.want);
    // Output is expected empty once a limit is passed, even though the "hang" children wrote
    // "partial".
    EXPECT_EQ(run->output, "");
    // The program that noted its id (the child, or the child's child) was ended.
    HANDLE file = CreateFileW(pidFile.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      continue;
    }
    // Zero-filled, and at most 31 bytes are read, so the text always ends in a NUL for stoul.
    char text[32] = {};
    DWORD n = 0;
    ReadFile(file, text, sizeof text - 1, &n, nullptr);
    CloseHandle(file);
    DWORD pid = static_cast<DWORD>(std::stoul(text));
    HANDLE noted = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    // A null handle means no process with that id could be opened, so there is nothing left to
    // wait for.
    if (noted != nullptr) {
      bool ended = WaitForSingleObject(noted, 5000) == WAIT_OBJECT_0;
      EXPECT_TRUE(ended) << "a program the child started runs on";
      if (!ended) {
        // Ends a program still running so it does not outlive the test.
        TerminateProcess(noted, 1);
      }
      CloseHandle(noted);
    }
  }
  SetEnvironmentVariableW(pidFileVariable, nullptr);
}

TEST_F(RunProgramWindowsTest, ExitStatusOfTheChild) {
  struct Case {
    const wchar_t* mode;
    int status;
    std::string failure;
  };
  const Case cases[] = {
      {L"exit3", 3, "exit status 3"},
      {L"crash", static_cast<int>(0xC0000005u), "exit status 3221225477"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    ChildMode(c.mode);
    std::expected<ProgramRun, Error> run = RunProgramToEnd(selfPath(), {});
    ASSERT_TRUE(run.has_value()) << run.error().message;
    EXPECT_EQ(run->exitStatus, c.status);
    EXPECT_EQ(run->failure, c.failure);
    // RunProgram turns a nonzero exit status into an error carrying the same text.
    std::expected<std::string, Error> out = RunProgram(selfPath(), {});
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().message, c.failure);
  }
}

TEST_F(RunProgramWindowsTest, FindsProgramsOnlyThroughPath) {
  std::filesystem::path dir = TempDir();
  std::filesystem::path bin = dir / "bin";
  std::filesystem::path cwd = dir / "cwd";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(cwd);
  // The copies are this test program, so they too answer in "args" mode through the inherited
  // variable.
  std::filesystem::copy_file(wide(selfPath()), bin / "lumochild.exe");
  std::filesystem::copy_file(wide(selfPath()), cwd / "lumohere.exe");
  // A folder named like an executable, to show that an existing folder is not taken as the
  // program.
  std::filesystem::create_directories(bin / "lumofolder.exe");
  for (const char* script : {"lumoscript.bat", "lumoscript.cmd"}) {
    std::FILE* f = std::fopen((bin / script).string().c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("@echo script ran\r\n", f);
    std::fclose(f);
  }
  std::filesystem::current_path(cwd);
  // "." and "relative" are not absolute, so only bin is searched and lumohere in the current
  // folder stays hidden.
  SetPath(".;relative;" + Utf16ToUtf8(bin.u16string()));
  ChildMode(L"args");

  for (const char* name : {"lumochild", "LUMOCHILD.EXE"}) {
    SCOPED_TRACE(name);
    // Both the bare name and the upper-case name with its extension find bin\lumochild.exe.
    std::expected<std::string, Error> out = RunProgram(name, {"found"});
    ASSERT_TRUE(out.has_value()) << out.error().message;
    EXPECT_EQ(*out, std::string("found\0", 6));
  }
  // Not the current folder, not a folder, not a script, not a missing program.
  for (const char* name : {"lumohere", "lumofolder", "lumoscript", "lumo-no-such-program"}) {
    SCOPED_TRACE(name);
    std::expected<std::string, Error> out = RunProgram(name, {});
    ASSERT_FALSE(out.has_value()) << *out;
    EXPECT_EQ(out.error().message,
              "exec: \"" + std::string(name) + "\": executable file not found in %PATH%");
  }
  // A path names its program itself.
  std::expected<std::string, Error> out = RunProgram(".\\lumohere", {"direct"});
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_EQ(*out, std::string("direct\0", 7));
}

TEST_F(RunProgramWindowsTest, RefusesArgumentsNoCommandLineCarries) {
  std::expected<std::string, Error> out = RunProgram(selfPath(), {std::string("a\0b", 3)});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message, "exec: \"" + selfPath() + "\": argument holds a NUL character");
  // A single lead byte is not UTF-8, so the run fails before anything starts.
  out = RunProgram(selfPath(), {"\xC3"});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message, "exec: \"" + selfPath() + "\": invalid UTF-8 text");
}

TEST_F(RunProgramWindowsTest, SeveralThreadsAtOnce) {
  ChildMode(L"big");
  std::vector<std::thread> threads;
  std::vector<std::string> results(4);
  for (size_t i = 0; i < results.size(); ++i) {
    // Each thread appends only to its own slot, so no lock is needed; all reads wait until after
    // join.
    threads.emplace_back([&results, i] {
      for (int round = 0; round < 3; ++round) {
        std::expected<std::string, Error> out = RunProgram(selfPath(), {});
        results[i] += out ? std::to_string(out->size()) + ";" : out.error().message;
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  for (const std::string& r : results) {
    EXPECT_EQ(r, "3000000;3000000;3000000;");
  }
}

}  // namespace
}  // namespace lumo::opsys
