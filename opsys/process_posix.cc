#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "opsys/process.h"

extern char** environ;

namespace lumo::opsys {
namespace {

// glibc's strerror_r gives back its text; the XSI form fills the buffer.
[[maybe_unused]] const char* pickMessage(const char* result, const char*) {
  return result;
}
[[maybe_unused]] const char* pickMessage(int, const char* buffer) {
  return buffer;
}

std::string osMessage(int err) {
  char buffer[256] = "";
  return pickMessage(strerror_r(err, buffer, sizeof buffer), buffer);
}

Error startError(const std::string& program, int err) {
  if (err == ENOENT && program.find('/') == std::string::npos) {
    return Errorf("exec: \"%s\": executable file not found in $PATH", program);
  }
  return Errorf("exec: \"%s\": %s", program, osMessage(err));
}

// Closes its descriptor when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int& Get() { return fd; }
  void Close() {
    if (fd >= 0) {
      close(fd);
      fd = -1;
    }
  }

 private:
  int fd = -1;
};

// A pipe whose two ends are not inherited by any child, ours or another thread's.
bool makePipe(Fd& readEnd, Fd& writeEnd) {
  int fds[2];
#ifdef __APPLE__
  if (pipe(fds) != 0) {
    return false;
  }
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#else
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return false;
  }
#endif
  readEnd.Get() = fds[0];
  writeEnd.Get() = fds[1];
  return true;
}

// The child's standard streams and a clean signal state: no blocked signals and
// default dispositions (an ignored SIGPIPE would otherwise survive the exec).
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Returns 0 or an errno value. The child leads a process group of its own, so that
  // it can be ended together with the programs it starts.
  int Prepare(int outputFd) {
    // The pipe goes to 1 first: it may itself sit on 0 or 2 when the parent has those
    // closed.
    int err = posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    if (err == 0) {
      err = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (err == 0) {
      err = posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    if (err == 0) {
      err = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    }
#endif
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP;
#ifdef __APPLE__
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
    if (err == 0) {
      err = posix_spawnattr_setsigmask(&attr, &none);
    }
    if (err == 0) {
      err = posix_spawnattr_setsigdefault(&attr, &all);
    }
    if (err == 0) {
      err = posix_spawnattr_setpgroup(&attr, 0);
    }
    if (err == 0) {
      err = posix_spawnattr_setflags(&attr, flags);
    }
    return err;
  }

  const posix_spawn_file_actions_t* Actions() const {
    return &actions;
  }
  const posix_spawnattr_t* Attr() const {
    return &attr;
  }

 private:
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

using Clock = std::chrono::steady_clock;

// How reading a child's output came to its end.
enum ReadOutcome : int {
  ReadOutcome_DONE = 0,         // end of file
  ReadOutcome_FAILED = 1,       // a read failed; see the errno value
  ReadOutcome_TOO_LONG = 2,     // more than the limit
  ReadOutcome_OUT_OF_TIME = 3,  // the deadline passed
};

// Reads until end of file, at most `limit` bytes and until `deadline`.
ReadOutcome readAll(int fd, std::string& out, size_t limit, Clock::time_point deadline, int& err) {
  char buffer[65536];
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return ReadOutcome_OUT_OF_TIME;
    }
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 60000)));
    if (ready < 0 && errno != EINTR) {
      err = errno;
      return ReadOutcome_FAILED;
    }
    if (ready <= 0) {
      continue;
    }
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      if (static_cast<size_t>(n) > limit - out.size()) {
        return ReadOutcome_TOO_LONG;
      }
      out.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      return ReadOutcome_DONE;
    } else if (errno != EINTR) {
      err = errno;
      return ReadOutcome_FAILED;
    }
  }
}

// Waits for `pid` to end, until `deadline`. Returns 1 when it ended (status in
// `status`), 0 at the deadline, -1 when waiting failed (errno set).
int waitUntil(pid_t pid, int& status, Clock::time_point deadline) {
  // A child that closed its output ends at once, as a rule; the pause only grows for
  // one that does not.
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      return 1;
    }
    if (done < 0 && errno != EINTR) {
      return -1;
    }
    auto now = Clock::now();
    if (now >= deadline) {
      return 0;
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

// Ends the child and every program of its process group, and reaps the child.
// Returns 0 or the errno value of a failed wait.
int endAndReap(pid_t pid) {
  kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

// The description of the signal `signal` ("Killed"). glibc's sigdescr_np reads a
// constant table; strsignal may write a buffer that other threads share.
std::string signalText(int signal) {
#ifdef __GLIBC__
  const char* text = sigdescr_np(signal);
  return text != nullptr ? std::string(text) : "Unknown signal " + std::to_string(signal);
#else
  return strsignal(signal);  // the only form there
#endif
}

}  // namespace

std::expected<ProgramRun, Error> RunProgramToEnd(const std::string& program,
                                                 const std::vector<std::string>& args,
                                                 const ProgramLimits& limits) {
  const Clock::time_point deadline = Clock::now() + limits.timeLimit;
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);

  Fd readEnd;
  Fd writeEnd;
  if (!makePipe(readEnd, writeEnd)) {
    return std::unexpected(startError(program, errno));
  }
  SpawnSetup setup;
  if (int err = setup.Prepare(writeEnd.Get()); err != 0) {
    return std::unexpected(startError(program, err));
  }
  pid_t pid = -1;
  int err =
      posix_spawnp(&pid, program.c_str(), setup.Actions(), setup.Attr(), argv.data(), environ);
  // The child holds its own copy of the write end; ours must go, or no end of file comes.
  writeEnd.Close();
  if (err != 0) {
    return std::unexpected(startError(program, err));
  }

  ProgramRun run;
  int readErr = 0;
  ReadOutcome reading = readAll(readEnd.Get(), run.output, limits.maxOutput, deadline, readErr);
  // A child still writing after a failed read gets a broken pipe and ends.
  readEnd.Close();

  int status = 0;
  int waited = reading == ReadOutcome_DONE || reading == ReadOutcome_FAILED
                   ? waitUntil(pid, status, deadline)
                   : 0;
  if (waited < 0) {
    int err = errno;
    (void)endAndReap(pid);
    return std::unexpected(Errorf("wait: \"%s\": %s", program, osMessage(err)));
  }
  if (waited == 0) {
    if (int err = endAndReap(pid); err != 0) {
      return std::unexpected(Errorf("wait: \"%s\": %s", program, osMessage(err)));
    }
    run.output.clear();
    run.exitStatus = -1;
    run.failure =
        reading == ReadOutcome_TOO_LONG ? OutputLimitFailure(limits) : TimeLimitFailure(limits);
    return run;
  }
  if (readErr != 0) {
    return std::unexpected(Errorf("read output of \"%s\": %s", program, osMessage(readErr)));
  }
  if (WIFEXITED(status)) {
    run.exitStatus = WEXITSTATUS(status);
    if (run.exitStatus != 0) {
      run.failure = Errorf("exit status %d", run.exitStatus).message;
    }
  } else {
    run.exitStatus = -1;
    if (WIFSIGNALED(status)) {
      run.failure = Errorf("signal: %s", signalText(WTERMSIG(status))).message;
    } else {
      run.failure = Errorf("wait status %d", status).message;
    }
  }
  return run;
}

}  // namespace lumo::opsys
