// Child processes and loopback ports on POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "testutil/testutil.h"

// The process's own environment, which childEnvironment copies as the base of each child's.
extern char** environ;

namespace lumo::testutil {
namespace {

// Takes the error number as an argument, so callers save errno before another call can overwrite
// it.
std::string errnoText(int error) {
  return std::strerror(error);
}

// One captured output stream, filled by its reader thread.
struct Stream {
  // Read end of the pipe; -1 when the stream is not captured, or once the reader or finish has
  // closed it.
  int fd = -1;
  std::thread reader;
  // Guards all, consumed and ended, and fd once the reader runs. It is mutable so that output()
  // const can lock it.
  mutable std::mutex mu;
  std::condition_variable changed;
  std::string all;      // everything read so far
  size_t consumed = 0;  // how much of `all` ReadLine has handed out
  // Set once by the reader on end of file or a read error, and never reset.
  bool ended = false;

  // Runs on the reader thread until read gives 0, which happens when every writer has closed, or
  // fails with anything but EINTR. It then closes the fd itself and marks the end. Each chunk is
  // appended under the lock and every waiter is woken, so readLine re-checks for a line.
  void read() {
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      std::lock_guard<std::mutex> lock(mu);
      if (n <= 0) {
        ::close(fd);
        fd = -1;
        ended = true;
        changed.notify_all();
        return;
      }
      all.append(buffer, static_cast<size_t>(n));
      changed.notify_all();
    }
  }

  // Waits up to `timeout` for a whole line after `consumed`, and gives it without its '\n' or a
  // trailing '\r'. After the end, the unterminated rest is given once, and then an error. Example:
  // all = "a\r\nb" and ended, so the calls give "a" (consumed 3), then "b" (consumed 4), then "end
  // of standard output".
  std::expected<std::string, Error> readLine(std::chrono::milliseconds timeout,
                                             std::string_view name) {
    std::unique_lock<std::mutex> lock(mu);
    size_t end = std::string::npos;
    // The predicate runs under the lock and records where the line ends, so no second search is
    // needed. It also runs once more when the wait times out, so `end` reflects the latest data.
    bool ready = changed.wait_for(lock, timeout, [&] {
      end = all.find('\n', consumed);
      return end != std::string::npos || ended;
    });
    if (end == std::string::npos) {
      // Here `ready` can only mean the stream ended, since no newline was found.
      if (ready && consumed < all.size()) {
        // The last line, without a line end.
        std::string line = all.substr(consumed);
        consumed = all.size();
        return line;
      }
      return std::unexpected(Errorf(ready ? "end of %s" : "no line on %s within %d ms", name,
                                    static_cast<int>(timeout.count())));
    }
    std::string line = all.substr(consumed, end - consumed);
    consumed = end + 1;
    // Drops the carriage return of a CRLF line end, so output from Windows programs compares like
    // POSIX output.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    return line;
  }

  // Reads lines until one contains `text`, with a single deadline shared by all reads. Lines
  // without the text are consumed and lost to later ReadLine calls.
  std::expected<std::string, Error> waitForLine(std::string_view text,
                                                std::chrono::milliseconds timeout,
                                                std::string_view name) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // A passed deadline becomes a zero wait, which still checks the lines already buffered. The
      // loop ends only when readLine fails or a line matches.
      if (left.count() < 0) {
        left = std::chrono::milliseconds(0);
      }
      auto line = readLine(left, name);
      if (!line) {
        return std::unexpected(Errorf("no line with \"%s\": %s", text, line.error().message));
      }
      if (line->find(text) != std::string::npos) {
        return line;
      }
    }
  }

  // Waits until the writing side has closed (every writer ended), at most `timeout`.
  void waitEnded(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mu);
    // Without a reader thread, ended never becomes true, so waiting would only use up the timeout.
    if (reader.joinable()) {
      changed.wait_for(lock, timeout, [&] { return ended; });
    }
  }

  // A copy of everything read so far, lines ReadLine has already handed out included.
  std::string output() const {
    std::lock_guard<std::mutex> lock(mu);
    return all;
  }

  // Starts the reader thread, which shares the stream so that it may outlive the
  // ChildProcess when a grandchild keeps the pipe open.
  static void start(const std::shared_ptr<Stream>& stream) {
    // Only a captured stream gets a thread. The lambda's own copy of the shared_ptr keeps the
    // Stream alive for as long as the thread runs.
    if (stream->fd >= 0) {
      stream->reader = std::thread([stream] { stream->read(); });
    }
  }

  // Called from the Impl destructor. A stream without a thread has its unread fd closed. A reader
  // that has ended is joined. One still blocked in read is detached and ends when the pipe's last
  // writer closes, because joining it here could hang.
  void finish() {
    if (!reader.joinable()) {
      if (fd >= 0) {
        ::close(fd);
        fd = -1;
      }
      return;
    }
    bool done;
    {
      std::lock_guard<std::mutex> lock(mu);
      done = ended;
    }
    if (done) {
      reader.join();
    } else {
      reader.detach();
    }
  }
};

// Looks `program` up through PATH the way a shell does.
std::string findProgram(const std::string& program) {
  // A name with a slash is used as given, as a shell does.
  if (program.find('/') != std::string::npos) {
    return program;
  }
  const char* path = std::getenv("PATH");
  // The fallback search path used when PATH is unset.
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    // An empty PATH entry means the current directory, as in shells: "/usr/bin::/bin" tries
    // /usr/bin/x, ./x and /bin/x.
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) {
      // No match: execve then gets the bare name, which it resolves against the child's working
      // directory.
      return program;
    }
    dirs.remove_prefix(colon + 1);
  }
}

// Copies the current environment and applies `changes` in order: "NAME=value" replaces every NAME
// entry, and a bare "NAME" removes them. Example: {"A=0","B=2","C=3"} with {"A=1","B"} gives
// {"C=3","A=1"}.
std::vector<std::string> childEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; e++) {
    env.emplace_back(*e);
  }
  for (const std::string& change : changes) {
    std::string name = change.substr(0, change.find('='));
    // The '=' check right after the name keeps a change to PATH from removing PATHX.
    std::erase_if(env, [&](const std::string& entry) {
      return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
             entry[name.size()] == '=';
    });
    if (change.find('=') != std::string::npos) {
      env.push_back(change);
    }
  }
  return env;
}

// Gives the null-terminated pointer array that execve needs. It stays valid only while `texts`
// lives unchanged.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) {
    result.push_back(text.data());
  }
  result.push_back(nullptr);
  return result;
}

}  // namespace

struct ChildProcess::Impl {
  pid_t pid = -1;
  std::optional<int> status;  // the decoded exit status, once reaped
  // Write end of the stdin pipe; -1 when stdin is /dev/null or after CloseStdin.
  int stdinFd = -1;
  // Shared with the reader threads, which may outlive this Impl.
  std::shared_ptr<Stream> out = std::make_shared<Stream>();
  std::shared_ptr<Stream> err = std::make_shared<Stream>();

  // Stdin is closed first, so a child reading it sees end of file. A child not yet reaped is
  // killed and reaped so no zombie remains, which also lets the readers see their pipes end unless
  // a grandchild holds them.
  ~Impl() {
    if (stdinFd >= 0) {
      ::close(stdinFd);
    }
    if (!status) {
      ::kill(pid, SIGKILL);
      int raw = 0;
      while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
      }
    }
    out->finish();
    err->finish();
  }

  // Reaps the child if it has ended; true when it has.
  bool reap(bool block) {
    if (status) {
      return true;
    }
    int raw = 0;
    pid_t got;
    do {
      // With WNOHANG, waitpid gives 0 while the child still runs.
      got = ::waitpid(pid, &raw, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got != pid) {
      return false;
    }
    // A child killed by a signal gets 128 plus the signal, as shells report it: SIGKILL (9) gives
    // 137.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return true;
  }
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl(std::move(impl)) {}
ChildProcess::~ChildProcess() = default;
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;

int ChildProcess::Pid() const {
  return impl->pid;
}

// Without captureStdout, no reader runs and nothing ever arrives, so this waits out the whole
// timeout and fails.
std::expected<std::string, Error> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  return impl->out->readLine(timeout, "standard output");
}

std::expected<std::string, Error> ChildProcess::ReadErrLine(std::chrono::milliseconds timeout) {
  return impl->err->readLine(timeout, "standard error");
}

std::expected<std::string, Error> ChildProcess::WaitForLine(std::string_view text,
                                                            std::chrono::milliseconds timeout) {
  return impl->out->waitForLine(text, timeout, "standard output");
}

std::expected<std::string, Error> ChildProcess::WaitForErrLine(std::string_view text,
                                                               std::chrono::milliseconds timeout) {
  return impl->err->waitForLine(text, timeout, "standard error");
}

std::string ChildProcess::Output() const {
  return impl->out->output();
}

std::string ChildProcess::ErrOutput() const {
  return impl->err->output();
}

// Loops because a write to a pipe may take only part of the text.
std::expected<void, Error> ChildProcess::Write(std::string_view text) {
  if (impl->stdinFd < 0) {
    return std::unexpected(Error{"the child's standard input is not a pipe, or closed"});
  }
  while (!text.empty()) {
    ssize_t n = ::write(impl->stdinFd, text.data(), text.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return std::unexpected(Errorf("write to child: %s", errnoText(errno)));
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Gives the child end of file on its standard input.
void ChildProcess::CloseStdin() {
  if (impl->stdinFd >= 0) {
    ::close(impl->stdinFd);
    impl->stdinFd = -1;
  }
}

// Refused once the child is reaped, since its pid may by then belong to another process.
std::expected<void, Error> ChildProcess::Kill(int signal) {
  if (impl->status) {
    return std::unexpected(Error{"the child has ended"});
  }
  if (::kill(impl->pid, signal) != 0) {
    return std::unexpected(Errorf("kill: %s", errnoText(errno)));
  }
  return {};
}

// waitpid has no timeout, so the child is polled every 5 ms until the deadline.
std::expected<int, Error> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!impl->reap(false)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected(
          Errorf("child %d still runs after %d ms", impl->pid, static_cast<int>(timeout.count())));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Output written before the end is all there once the pipes have closed. A
  // grandchild that inherited them may keep them open, so the wait is bounded.
  impl->out->waitEnded(std::chrono::seconds(5));
  impl->err->waitEnded(std::chrono::seconds(5));
  return *impl->status;
}

// Sends SIGTERM and waits up to `timeout`, then falls back to SIGKILL and a blocking reap. A zero
// timeout checks once before killing.
std::expected<int, Error> ChildProcess::Terminate(std::chrono::milliseconds timeout) {
  if (!impl->status) {
    ::kill(impl->pid, SIGTERM);
  }
  auto status = Wait(timeout);
  if (status) {
    return status;
  }
  ::kill(impl->pid, SIGKILL);
  impl->reap(true);
  return *impl->status;
}

std::expected<ChildProcess, Error> StartChild(const std::string& program,
                                              const std::vector<std::string>& args,
                                              const ChildOptions& options) {
  // Everything the child needs is built before fork: after it, only system calls.
  std::string path = findProgram(program);
  // argv[0] is the name as given, not the resolved path.
  std::vector<std::string> argTexts = {program};
  argTexts.insert(argTexts.end(), args.begin(), args.end());
  std::vector<char*> argv = pointers(argTexts);
  std::vector<std::string> envTexts = childEnvironment(options.env);
  std::vector<char*> envp = pointers(envTexts);
  std::string workingDir = options.workingDir.string();

  // The exec pipe reports start failures. Its write end is close-on-exec, so a successful execve
  // closes it and the parent reads 0 bytes, while a failure writes errno into it.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, exec[2] = {-1, -1};
  auto closeAll = [&] {
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1], exec[0], exec[1]}) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  };
  // Every pipe is close-on-exec. dup2 onto 0, 1 and 2 gives copies without that flag, so after
  // exec the child holds only its standard streams.
  bool piped = ::pipe2(exec, O_CLOEXEC) == 0 &&
               (!options.pipeStdin || ::pipe2(in, O_CLOEXEC) == 0) &&
               (!options.captureStdout || ::pipe2(out, O_CLOEXEC) == 0) &&
               (!options.captureStderr || ::pipe2(err, O_CLOEXEC) == 0);
  if (!piped) {
    int error = errno;
    closeAll();
    return std::unexpected(Errorf("pipe: %s", errnoText(error)));
  }
  int devNull = -1;
  if (!options.pipeStdin) {
    devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }

  pid_t pid = ::fork();
  if (pid < 0) {
    int error = errno;
    closeAll();
    return std::unexpected(Errorf("fork: %s", errnoText(error)));
  }
  if (pid == 0) {
    ::dup2(options.pipeStdin ? in[0] : devNull, 0);
    if (options.captureStdout) {
      ::dup2(out[1], 1);
    }
    if (options.captureStderr) {
      ::dup2(err[1], 2);
    }
    // A failed chdir is reported through the exec pipe, like a failed execve.
    if (!workingDir.empty() && ::chdir(workingDir.c_str()) != 0) {
      int error = errno;
      (void)!::write(exec[1], &error, sizeof error);
      ::_exit(127);
    }
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(path.c_str(), argv.data(), envp.data());
    // Reached only when execve has failed.
    int error = errno;
    (void)!::write(exec[1], &error, sizeof error);
    ::_exit(127);
  }

  if (devNull >= 0) {
    ::close(devNull);
  }
  // The parent closes the child's ends. Otherwise the readers would never see end of file, and the
  // read of the exec pipe below would block forever.
  for (int* fd : {&in[0], &out[1], &err[1], &exec[1]}) {
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
  }
  auto impl = std::make_unique<ChildProcess::Impl>();
  impl->pid = pid;
  impl->stdinFd = in[1];
  impl->out->fd = out[0];
  impl->err->fd = err[0];
  int error = 0;
  ssize_t n;
  // Blocks until the child's execve closes the pipe or the child writes an errno.
  do {
    n = ::read(exec[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(exec[0]);
  // A whole int means the start failed. The child is reaped so no zombie is left, and with its
  // status set, the Impl destructor does not kill it.
  if (n == sizeof error) {
    impl->reap(true);
    return std::unexpected(Errorf("cannot start %s: %s", program, errnoText(error)));
  }
  // The readers start only after a successful start.
  Stream::start(impl->out);
  Stream::start(impl->err);
  return ChildProcess(std::move(impl));
}

// Runs a program to its end and gives its standard output. Standard error is also captured so that
// a failure's message can include it.
std::expected<std::string, Error> RunCommand(const std::string& program,
                                             const std::vector<std::string>& args,
                                             std::chrono::milliseconds timeout) {
  ChildOptions options;
  options.captureStderr = true;
  auto child = StartChild(program, args, options);
  if (!child) {
    return std::unexpected(child.error());
  }
  auto status = child->Wait(timeout);
  if (!status) {
    (void)child->Terminate(std::chrono::milliseconds(0));
    return std::unexpected(Errorf("%s: %s", program, status.error().message));
  }
  if (*status != 0) {
    return std::unexpected(
        Errorf("%s ended with status %d: %s", program, *status, child->ErrOutput()));
  }
  return child->Output();
}

// Binding port 0 on loopback lets the kernel choose an unused port, which getsockname reads back.
// The socket is closed before returning, so the port is only known to have been free at that
// moment.
std::expected<int, Error> FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return std::unexpected(Errorf("socket: %s", errnoText(errno)));
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    int error = errno;
    ::close(fd);
    return std::unexpected(Errorf("bind 127.0.0.1:0: %s", errnoText(error)));
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace lumo::testutil
