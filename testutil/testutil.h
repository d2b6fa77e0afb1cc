// Helpers that only tests and benchmarks link: temporary directories, environment
// variables, free loopback ports, test certificates (made by tests/testcerts.py), and
// child processes. Ports, certificates and child processes exist on POSIX hosts only.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"

namespace lumo::testutil {

// A fresh directory under the system's temporary directory. Destroying the value
// removes the directory with everything in it.
class TempDir {
 public:
  explicit TempDir(std::filesystem::path path) : path(std::move(path)) {}
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;

  const std::filesystem::path& Path() const { return path; }

 private:
  std::filesystem::path path;
};

// Makes a new, empty temporary directory.
[[nodiscard]] std::expected<TempDir, Error> NewTempDir();

// The value of the environment variable `name`, or nullopt when it is not set.
std::optional<std::string> GetEnv(const std::string& name);

// Sets the environment variable `name` to `value`, or removes it when `value` is nullopt.
void SetEnv(const std::string& name, const std::optional<std::string>& value);

// Remembers an environment variable, may set it, and puts it back as it was when
// destroyed. Changing the environment is not safe while other threads read it.
class ScopedEnv {
 public:
  // Remembers `name` and leaves it as it is.
  explicit ScopedEnv(std::string name);
  // Remembers `name`, then sets it to `value` (nullopt: removes it).
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // The value it had when this was made.
  const std::optional<std::string>& Saved() const { return saved; }

 private:
  std::string name;
  std::optional<std::string> saved;
};

// `text` as a JSON string, quotes included.
std::string JSONString(std::string_view text);

// Returns a TCP port on 127.0.0.1 that nobody listened on a moment ago. Another
// process may take it before the caller does; good enough for tests.
[[nodiscard]] std::expected<int, Error> FreePort();

// PEM files of a test certificate authority and of a server certificate that it
// signed, valid for IP 127.0.0.1 and the name localhost.
struct Certificates {
  std::filesystem::path CAFile;      // the CA's certificate: trust it to verify ServerCert
  std::filesystem::path ServerCert;  // the server's certificate
  std::filesystem::path ServerKey;   // the server's private key, unencrypted
};

// Makes a CA of its own and a server certificate that it signed in `dir` (created when
// missing), as ca.pem, server.pem and server.key, by running tests/testcerts.py (which
// runs the openssl command); a set already in `dir` that stays valid for at least
// another day is kept instead. A set made in another folder has another CA, which did
// not sign this one's server certificate. Fails with the maker's error text.
[[nodiscard]] std::expected<Certificates, Error> MakeCertificates(const std::filesystem::path& dir);

// The certificates of this test run, which every fake serves with: the set in the
// folder that the environment variable LUMO_TEST_CERTS names (ctest makes it once per
// build, see tests/testcerts.py), or else a set made at the first call for the whole
// process, in a temporary directory removed when the process ends.
[[nodiscard]] std::expected<Certificates, Error> TestCertificates();

// The Python 3 interpreter for the test fakes: /usr/bin/python3 when it exists,
// else "python3" through PATH.
std::string PythonProgram();

// The repository's root folder (where tests/ and testdata/ are).
std::filesystem::path SourceDir();

// How StartChild sets up a child process.
struct ChildOptions {
  // Entries "NAME=value" set in the child's environment on top of this process's
  // environment; an entry "NAME" without "=" removes NAME.
  std::vector<std::string> env;
  // The child's working directory; empty: this process's.
  std::filesystem::path workingDir;
  bool pipeStdin = false;      // else the child reads /dev/null
  bool captureStdout = true;   // else the child writes to this process's stdout
  bool captureStderr = false;  // else the child writes to this process's stderr
};

// A running child process. Captured output is read by background threads as it
// comes, so a child never blocks on a full pipe. Destroying the value kills a
// child that still runs (SIGKILL) and reaps it. Only one thread at a time may
// call the reading methods of one stream.
class ChildProcess {
 public:
  struct Impl;
  explicit ChildProcess(std::unique_ptr<Impl> impl);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;

  int Pid() const;

  // The next line of standard output (or error), without its line end. Fails at the
  // end of output, or when no whole line came within `timeout`.
  [[nodiscard]] std::expected<std::string, Error> ReadLine(std::chrono::milliseconds timeout);
  [[nodiscard]] std::expected<std::string, Error> ReadErrLine(std::chrono::milliseconds timeout);

  // Reads lines of standard output (or error) until one contains `text` and
  // returns it; the lines before it are consumed. Fails like ReadLine.
  [[nodiscard]] std::expected<std::string, Error> WaitForLine(std::string_view text,
                                                              std::chrono::milliseconds timeout);
  [[nodiscard]] std::expected<std::string, Error> WaitForErrLine(std::string_view text,
                                                                 std::chrono::milliseconds timeout);

  // Everything the child wrote so far to standard output (or error), consumed or not.
  std::string Output() const;
  std::string ErrOutput() const;

  // Writes `text` to the child's standard input (ChildOptions::pipeStdin).
  [[nodiscard]] std::expected<void, Error> Write(std::string_view text);
  // Closes the child's standard input, so that it reads its end.
  void CloseStdin();

  // Sends `signal` to the child.
  [[nodiscard]] std::expected<void, Error> Kill(int signal);

  // Waits until the child ends and returns its exit status, or 128 plus the signal
  // that ended it. Fails when it still runs after `timeout`.
  [[nodiscard]] std::expected<int, Error> Wait(std::chrono::milliseconds timeout);

  // Sends SIGTERM and waits up to `timeout`, then kills it. Returns what Wait returns.
  [[nodiscard]] std::expected<int, Error> Terminate(std::chrono::milliseconds timeout);

 private:
  std::unique_ptr<Impl> impl;
};

// Starts `program` (found through PATH unless it holds a "/") with `args`.
// Fails when the program cannot be started.
[[nodiscard]] std::expected<ChildProcess, Error> StartChild(const std::string& program,
                                                            const std::vector<std::string>& args,
                                                            const ChildOptions& options = {});

// Runs `program` with `args` to its end (at most `timeout`) and returns its standard
// output. Fails when it cannot be started, runs too long, or ends with a non-zero
// status; the error holds its standard error.
[[nodiscard]] std::expected<std::string, Error> RunCommand(
    const std::string& program, const std::vector<std::string>& args,
    std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace lumo::testutil
