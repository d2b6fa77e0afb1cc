#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "opsys/environment.h"
#include "opsys/process.h"
#include "opsys/utf16.h"
#include "opsys/wincommand.h"

namespace lumo::opsys {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16");

std::wstring toWide(const std::u16string& text) {
  return std::wstring(text.begin(), text.end());
}

// The system's text for an error code, without its line end.
std::string systemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (n == 0 || buffer == nullptr) {
    return Errorf("error %u", static_cast<unsigned>(code)).message;
  }
  std::u16string text(reinterpret_cast<const char16_t*>(buffer), n);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ')) {
    text.pop_back();
  }
  return Utf16ToUtf8(text);
}

Error startError(const std::string& program, const std::string& reason) {
  return Errorf("exec: \"%s\": %s", program, reason);
}

// Closes its handle when it goes out of scope.
class Handle {
 public:
  Handle() = default;
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE& Get() { return handle; }
  bool Valid() const { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  void Close() {
    if (Valid()) {
      CloseHandle(handle);
    }
    handle = nullptr;
  }

 private:
  HANDLE handle = nullptr;
};

// The list of handles a child may inherit. Only the handles named here reach the child,
// so a child started by another thread at the same moment never gets our pipe.
class InheritList {
 public:
  InheritList() = default;
  ~InheritList() {
    if (ready) {
      DeleteProcThreadAttributeList(List());
    }
  }
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;

  // Returns 0 or the system's error code. `handles` must outlive the list.
  DWORD Prepare(HANDLE* handles, size_t count) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage.resize(size);
    if (!InitializeProcThreadAttributeList(List(), 1, 0, &size)) {
      return GetLastError();
    }
    ready = true;
    if (!UpdateProcThreadAttribute(List(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                   count * sizeof(HANDLE), nullptr, nullptr)) {
      return GetLastError();
    }
    return 0;
  }
  LPPROC_THREAD_ATTRIBUTE_LIST List() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  }

 private:
  std::vector<char> storage;
  bool ready = false;
};

// The first candidate file that exists and is no folder.
std::optional<std::wstring> findProgram(const std::string& program) {
  for (const std::string& candidate :
       WindowsProgramCandidates(program, EnvironmentVariable("PATH"))) {
    std::expected<std::u16string, Error> wide = Utf8ToUtf16(candidate);
    if (!wide) {
      continue;
    }
    std::wstring file = toWide(*wide);
    DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return file;
    }
  }
  return std::nullopt;
}

// Opens the null device as an inheritable handle.
bool openNull(Handle& handle, DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  handle.Get() = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
  return handle.Valid();
}

using Clock = std::chrono::steady_clock;

// How reading a child's output came to its end.
enum ReadOutcome : int {
  ReadOutcome_DONE = 0,         // the writing side was closed
  ReadOutcome_FAILED = 1,       // a read failed; see the error code
  ReadOutcome_TOO_LONG = 2,     // more than the limit
  ReadOutcome_OUT_OF_TIME = 3,  // the deadline passed
};

// Reads until the writing side is closed, at most `limit` bytes and until `deadline`.
// An anonymous pipe cannot be waited on with a time limit, so the pipe is looked at
// before each read, with short pauses while it is empty.
ReadOutcome readAll(HANDLE handle, std::string& out, size_t limit, Clock::time_point deadline,
                    DWORD& err) {
  char buffer[65536];
  DWORD pause = 1;
  for (;;) {
    if (Clock::now() >= deadline) {
      return ReadOutcome_OUT_OF_TIME;
    }
    DWORD available = 0;
    if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) {
      err = GetLastError();
      return err == ERROR_BROKEN_PIPE ? ReadOutcome_DONE : ReadOutcome_FAILED;
    }
    if (available == 0) {
      Sleep(pause);
      pause = std::min<DWORD>(pause * 2, 50);
      continue;
    }
    pause = 1;
    DWORD n = 0;
    if (!ReadFile(handle, buffer, std::min<DWORD>(available, sizeof buffer), &n, nullptr)) {
      err = GetLastError();
      return err == ERROR_BROKEN_PIPE ? ReadOutcome_DONE : ReadOutcome_FAILED;
    }
    if (n > limit - out.size()) {
      return ReadOutcome_TOO_LONG;
    }
    out.append(buffer, n);
  }
}

// The milliseconds left until `deadline`, for a wait.
DWORD millisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<DWORD>(std::clamp<int64_t>(left, 0, 0x7FFFFFFF));
}

}  // namespace

std::expected<ProgramRun, Error> RunProgramToEnd(const std::string& program,
                                                 const std::vector<std::string>& args,
                                                 const ProgramLimits& limits) {
  const Clock::time_point deadline = Clock::now() + limits.timeLimit;
  std::expected<std::string, Error> commandLine = WindowsCommandLine(program, args);
  if (!commandLine) {
    return std::unexpected(startError(program, commandLine.error().message));
  }
  std::expected<std::u16string, Error> wideCommandLine = Utf8ToUtf16(*commandLine);
  if (!wideCommandLine) {
    return std::unexpected(startError(program, wideCommandLine.error().message));
  }
  std::optional<std::wstring> application = findProgram(program);
  if (!application) {
    return std::unexpected(Errorf("exec: \"%s\": executable file not found in %%PATH%%", program));
  }

  Handle readEnd;
  Handle writeEnd;
  Handle nullIn;
  Handle nullErr;
  // Only the child's end of the pipe may be inherited; the list below says by whom.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(&readEnd.Get(), &writeEnd.Get(), &inherit, 0) ||
      !SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0)) {
    return std::unexpected(startError(program, systemMessage(GetLastError())));
  }
  if (!openNull(nullIn, GENERIC_READ) || !openNull(nullErr, GENERIC_WRITE)) {
    return std::unexpected(startError(program, systemMessage(GetLastError())));
  }
  HANDLE inherited[3] = {nullIn.Get(), writeEnd.Get(), nullErr.Get()};
  InheritList inheritList;
  if (DWORD err = inheritList.Prepare(inherited, 3); err != 0) {
    return std::unexpected(startError(program, systemMessage(err)));
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nullIn.Get();
  startup.StartupInfo.hStdOutput = writeEnd.Get();
  startup.StartupInfo.hStdError = nullErr.Get();
  startup.lpAttributeList = inheritList.List();
  // CreateProcessW may write into the command line it is given.
  std::wstring line = toWide(*wideCommandLine);
  PROCESS_INFORMATION process{};
  // The child starts suspended, so that it is in the job (and so are the programs it
  // starts) before it runs; a child that runs past a limit is ended with the job.
  BOOL started = CreateProcessW(application->c_str(), line.data(), nullptr, nullptr, TRUE,
                                EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr, nullptr,
                                &startup.StartupInfo, &process);
  DWORD startErr = started ? 0 : GetLastError();
  // The child holds its own copies; ours must go, or the pipe never reports its end.
  writeEnd.Close();
  nullIn.Close();
  nullErr.Close();
  if (!started) {
    return std::unexpected(startError(program, systemMessage(startErr)));
  }
  Handle child;
  child.Get() = process.hProcess;
  Handle job;
  job.Get() = CreateJobObjectW(nullptr, nullptr);
  // The job also ends the child when this process ends first. Without a job (the system
  // refuses one), a child past a limit is ended alone.
  if (job.Valid()) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
    limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limit, sizeof limit);
  }
  bool inJob = job.Valid() && AssignProcessToJobObject(job.Get(), child.Get());
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);

  ProgramRun run;
  DWORD readErr = 0;
  ReadOutcome reading = readAll(readEnd.Get(), run.output, limits.maxOutput, deadline, readErr);
  if (reading == ReadOutcome_DONE) {
    readErr = 0;
  }
  // A child still writing after a failed read gets a broken pipe and ends.
  readEnd.Close();

  DWORD waited = reading == ReadOutcome_DONE || reading == ReadOutcome_FAILED
                     ? WaitForSingleObject(child.Get(), millisecondsUntil(deadline))
                     : WAIT_TIMEOUT;
  if (waited == WAIT_TIMEOUT) {
    if (!(inJob && TerminateJobObject(job.Get(), 1))) {
      TerminateProcess(child.Get(), 1);
    }
    if (WaitForSingleObject(child.Get(), INFINITE) != WAIT_OBJECT_0) {
      return std::unexpected(Errorf("wait: \"%s\": %s", program, systemMessage(GetLastError())));
    }
    run.output.clear();
    run.exitStatus = -1;
    run.failure =
        reading == ReadOutcome_TOO_LONG ? OutputLimitFailure(limits) : TimeLimitFailure(limits);
    return run;
  }
  DWORD exitCode = 0;
  if (waited != WAIT_OBJECT_0 || !GetExitCodeProcess(child.Get(), &exitCode)) {
    return std::unexpected(Errorf("wait: \"%s\": %s", program, systemMessage(GetLastError())));
  }
  if (readErr != 0) {
    return std::unexpected(Errorf("read output of \"%s\": %s", program, systemMessage(readErr)));
  }
  // Exit codes are 32-bit unsigned; a crash gives one such as 3221225477 (0xC0000005).
  run.exitStatus = static_cast<int>(exitCode);
  if (exitCode != 0) {
    run.failure = Errorf("exit status %u", static_cast<unsigned>(exitCode)).message;
  }
  return run;
}

}  // namespace lumo::opsys
