#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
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

  // Returns 0 or an errno value.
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
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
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

// Reads until end of file. Returns 0 or the errno value of a failed read.
int readAll(int fd, std::string& out) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      return 0;
    } else if (errno != EINTR) {
      return errno;
    }
  }
}

}  // namespace

std::expected<ProgramRun, Error> RunProgramToEnd(const std::string& program,
                                                 const std::vector<std::string>& args) {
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
  int readErr = readAll(readEnd.Get(), run.output);
  // A child still writing after a failed read gets a broken pipe and ends.
  readEnd.Close();

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return std::unexpected(Errorf("wait: \"%s\": %s", program, osMessage(errno)));
    }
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
      run.failure = Errorf("signal: %s", strsignal(WTERMSIG(status))).message;
    } else {
      run.failure = Errorf("wait status %d", status).message;
    }
  }
  return run;
}

}  // namespace lumo::opsys
