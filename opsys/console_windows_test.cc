// The console calls, through a child program (console_child.exe beside this test) that
// either shares this test's console or gets a console of its own.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "opsys/console.h"

namespace lumo::opsys {
namespace {

constexpr char pressEnter[] = "Press Enter to close this window.\n";

std::wstring childPath() {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, n);
  path.resize(path.find_last_of(L"\\/") + 1);
  std::string name = LUMO_CONSOLE_CHILD;
  return path + std::wstring(name.begin(), name.end());
}

// A running console_child.exe with pipes for its standard input and output.
class Child {
 public:
  Child(int status, bool ownConsole) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE childIn = nullptr;
    HANDLE childOut = nullptr;
    if (!CreatePipe(&childIn, &input, &inherit, 0) ||
        !CreatePipe(&output, &childOut, &inherit, 0)) {
      return;
    }
    SetHandleInformation(input, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = childOut;
    std::wstring command = L"\"" + childPath() + L"\" " + std::to_wstring(status);
    PROCESS_INFORMATION info{};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                       ownConsole ? CREATE_NEW_CONSOLE : 0, nullptr, nullptr, &startup, &info)) {
      process = info.hProcess;
      CloseHandle(info.hThread);
    }
    CloseHandle(childIn);
    CloseHandle(childOut);
  }
  ~Child() {
    if (process != nullptr) {
      TerminateProcess(process, 99);
      CloseHandle(process);
    }
    closeInput();
    CloseHandle(output);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return process != nullptr; }

  // Reads standard output until it holds `want` or ends; returns what was read.
  std::string ReadUntil(const std::string& want) {
    std::string text;
    char buffer[256];
    DWORD n = 0;
    while (text.find(want) == std::string::npos &&
           ReadFile(output, buffer, sizeof(buffer), &n, nullptr) && n > 0) {
      text.append(buffer, n);
    }
    return text;
  }

  bool Running() const { return WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

  void Send(const std::string& text) {
    DWORD n = 0;
    WriteFile(input, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  }

  void closeInput() {
    if (input != nullptr) {
      CloseHandle(input);
      input = nullptr;
    }
  }

  // Waits for the end and returns the exit status (-1 when it did not end in 60 s).
  int Wait() {
    if (WaitForSingleObject(process, 60000) != WAIT_OBJECT_0) {
      return -1;
    }
    DWORD status = 0;
    GetExitCodeProcess(process, &status);
    return static_cast<int>(status);
  }

 private:
  HANDLE process = nullptr;
  HANDLE input = nullptr;
  HANDLE output = nullptr;
};

// A console of this test's own, which children started without CREATE_NEW_CONSOLE
// share; its code pages are put back after each test.
class SharedConsoleTest : public testing::Test {
 protected:
  void SetUp() override {
    if (GetConsoleCP() == 0) {
      FreeConsole();
      if (!AllocConsole()) {
        GTEST_SKIP() << "no console can be made here: error " << GetLastError();
      }
    }
    oldInput = GetConsoleCP();
    oldOutput = GetConsoleOutputCP();
  }
  void TearDown() override {
    SetConsoleCP(oldInput);
    SetConsoleOutputCP(oldOutput);
  }

  UINT oldInput = 0;
  UINT oldOutput = 0;
};

TEST_F(SharedConsoleTest, CodePagesAreUTF8WhileRunningAndPutBackAtTheEnd) {
  if (!SetConsoleCP(437) || !SetConsoleOutputCP(850)) {
    GTEST_SKIP() << "this console keeps no code pages (Wine's consoles do not)";
  }
  Child child(1, false);
  ASSERT_TRUE(child.Started());
  child.closeInput();
  // A console shared with this test is not the child's own: no waiting for Enter.
  EXPECT_EQ(child.ReadUntil("\n~"), "65001 65001\n");
  EXPECT_EQ(child.Wait(), 1);
  EXPECT_EQ(GetConsoleCP(), 437u);
  EXPECT_EQ(GetConsoleOutputCP(), 850u);
}

TEST(ConsoleWindowsTest, WindowOfItsOwnWaitsForEnterAfterAnError) {
  Child child(1, true);
  ASSERT_TRUE(child.Started());
  // The first line holds the code pages, which not every console keeps.
  EXPECT_TRUE(child.ReadUntil(pressEnter).ends_with(std::string("\n") + pressEnter));
  EXPECT_TRUE(child.Running());
  child.Send("\n");
  EXPECT_EQ(child.Wait(), 1);
}

TEST(ConsoleWindowsTest, WindowOfItsOwnClosesAtOnceAfterSuccess) {
  Child child(0, true);
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(child.ReadUntil("\n~").find("Press"), std::string::npos);
  EXPECT_EQ(child.Wait(), 0);
}

TEST(ConsoleWindowsTest, EndOfInputEndsTheWait) {
  Child child(3, true);
  ASSERT_TRUE(child.Started());
  EXPECT_TRUE(child.ReadUntil(pressEnter).ends_with(pressEnter));
  child.closeInput();
  EXPECT_EQ(child.Wait(), 3);
}

}  // namespace
}  // namespace lumo::opsys
