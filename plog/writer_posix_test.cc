// The program's standard streams when they take nothing, when their reader is gone and
// when they pass a file-size limit. Each case runs in a child process with its streams
// on pipes or files of the test's making; the test program itself never writes through
// plog, so every child starts the writers' threads afresh.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "opsys/console.h"
#include "plog/plog.h"
#include "testutil/workdir.h"

namespace lumo::plog {
namespace {

struct Pipe {
  int read = -1;
  int write = -1;
  size_t filled = 0;  // bytes written into it by the test to make it full
};

Pipe newPipe() {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  return Pipe{fds[0], fds[1]};
}

// A pipe that nobody has read: full, so a write to it blocks.
Pipe fullPipe() {
  Pipe p = newPipe();
  int flags = ::fcntl(p.write, F_GETFL);
  ::fcntl(p.write, F_SETFL, flags | O_NONBLOCK);
  const std::string chunk(4096, '#');
  for (;;) {
    ssize_t n = ::write(p.write, chunk.data(), chunk.size());
    if (n <= 0) {
      break;
    }
    p.filled += static_cast<size_t>(n);
  }
  for (ssize_t n = 1; n > 0;) {  // the last bytes a smaller write still fits
    n = ::write(p.write, chunk.data(), 1);
    p.filled += n > 0 ? 1 : 0;
  }
  ::fcntl(p.write, F_SETFL, flags);
  return p;
}

std::string readAll(int fd) {
  std::string text;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
    } else if (errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  return text;
}

// Starts `body` in a child with `out` and `err` as its standard output and standard
// error, the program's start done (signals, standard output handed to its writer).
// The child ends with status 0 when `body` returns.
pid_t startChild(int out, int err, const std::function<void()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out, 1);
    ::dup2(err, 2);
    opsys::IgnoreOutputSignals();
    std::cout.rdbuf(StandardOutput());
    body();
    std::_Exit(WaitForStreams(std::chrono::seconds(30)) ? 0 : 4);
  }
  return pid;
}

int exitStatus(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string unstamped(const std::string& text) {
  static const std::regex stamp("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d ",
                                std::regex::multiline);
  return std::regex_replace(text, stamp, "");
}

constexpr int lineCount = 1500;  // of 1000 bytes: more than 1 MiB

std::string lineOf(int i) {
  return fmt::format("line {:04} {}\n", i, std::string(990, 'x'));
}

// Checks that `text` holds lines 0 to k-1, then `countLine(lineCount - k)`, then `last`.
void expectLinesThenCount(const std::string& text, const std::function<std::string(int)>& count,
                          const std::string& last) {
  std::string want;
  int k = 0;
  while (text.compare(want.size(), lineOf(k).size(), lineOf(k)) == 0) {
    want += lineOf(k);
    ++k;
  }
  EXPECT_LT(k, lineCount);
  EXPECT_LE(want.size(), size_t{1} << 20);
  EXPECT_GT(want.size(), (size_t{1} << 20) * 9 / 10);  // log lines lose their stamps here
  want += count(lineCount - k) + last;
  EXPECT_EQ(text, want);
}

// Both streams full and nobody reading: every line is handed over at once, the newest
// past 1 MiB are dropped, and once the streams are read, each says once how many.
TEST(StandardStreamsTest, StreamsThatTakeNothingHoldNobodyBackAndSayWhatWasDropped) {
  Pipe out = fullPipe();
  Pipe err = fullPipe();
  Pipe handed = newPipe();
  pid_t pid = startChild(out.write, err.write, [&] {
    for (int i = 0; i < lineCount; ++i) {
      std::cout << lineOf(i) << std::flush;
      Infof("%s", lineOf(i));
    }
    ::write(handed.write, "!", 1);
    ::close(handed.write);
    WaitForStreams(std::chrono::seconds(30));
    std::cout << "last\n" << std::flush;
    Infof("last");
  });
  ::close(out.write);
  ::close(err.write);
  ::close(handed.write);
  // Every line was handed over while nobody read either stream.
  EXPECT_EQ(readAll(handed.read), "!");
  std::string errText;
  std::thread errReader([&] { errText = readAll(err.read); });
  std::string outText = readAll(out.read);
  errReader.join();
  EXPECT_EQ(exitStatus(pid), 0);
  ASSERT_GE(outText.size(), out.filled);
  ASSERT_GE(errText.size(), err.filled);
  expectLinesThenCount(
      outText.substr(out.filled),
      [](int n) { return fmt::format("({} lines were not shown)\n", n); }, "last\n");
  expectLinesThenCount(
      unstamped(errText.substr(err.filled)),
      [](int n) {
        return fmt::format("{} log lines were not written to standard error (lumo.log has them)\n",
                           n);
      },
      "last\n");
}

// A line that ends the process waits for its stream a bounded time only.
TEST(StandardStreamsTest, EndingLineWaitsForAStreamThatTakesNothingABoundedTime) {
  struct Case {
    std::string what;
    std::function<void()> end;
  };
  const Case cases[] = {
      {"a fatal line", [] { WriteAndExit("unable to go on\n", std::chrono::milliseconds(50)); }},
      {"already running",
       [] {
         std::cout << "Lumo is already running.\n" << std::flush;
         EndProcess(1, std::chrono::milliseconds(50));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pipe out = fullPipe();
    Pipe err = fullPipe();
    pid_t pid = startChild(out.write, err.write, c.end);
    EXPECT_EQ(exitStatus(pid), 1);
    for (int fd : {out.read, out.write, err.read, err.write}) {
      ::close(fd);
    }
  }
}

// A stream whose reader is gone is dropped; the other stream keeps every line, and the
// program goes on.
TEST(StandardStreamsTest, StreamWithoutReaderIsDroppedAndTheProgramGoesOn) {
  for (bool closeOut : {true, false}) {
    SCOPED_TRACE(closeOut ? "standard output closed" : "standard error closed");
    Pipe closed = newPipe();
    ::close(closed.read);
    Pipe open = newPipe();
    pid_t pid =
        startChild(closeOut ? closed.write : open.write, closeOut ? open.write : closed.write, [] {
          for (int i = 0; i < 100; ++i) {
            std::cout << "shown " << i << "\n" << std::flush;
            Infof("logged %d", i);
          }
        });
    ::close(closed.write);
    ::close(open.write);
    std::string text = readAll(open.read);
    EXPECT_EQ(exitStatus(pid), 0);
    std::string want;
    for (int i = 0; i < 100; ++i) {
      want += fmt::format("{} {}\n", closeOut ? "logged" : "shown", i);
    }
    EXPECT_EQ(closeOut ? unstamped(text) : text, want);
  }
}

using StandardStreamsFileTest = testutil::InTempDirTest;

// Writes past a file-size limit fail like a full disk, in standard output's file and in
// the log file alike; the program goes on and standard error keeps the log.
TEST_F(StandardStreamsFileTest, WritesPastAFileSizeLimitFailAndTheProgramGoesOn) {
  constexpr rlim_t limit = 200;
  int out = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(out, 0);
  Pipe err = newPipe();
  pid_t pid = startChild(out, err.write, [] {
    struct rlimit rl {
      limit, limit
    };
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) {
      std::_Exit(3);
    }
    WriteAlsoToFile("lumo.log", 1 << 20, false);
    for (int i = 0; i < 50; ++i) {
      std::cout << "shown " << i << "\n" << std::flush;
      Infof("logged %d", i);
    }
  });
  ::close(out);
  ::close(err.write);
  std::string errText = unstamped(readAll(err.read));
  EXPECT_EQ(exitStatus(pid), 0);
  std::string want;
  for (int i = 0; i < 50; ++i) {
    want += fmt::format("logged {}\n", i);
  }
  std::string notice = "cannot write the log file lumo.log: File too large\n";
  size_t at = errText.find(notice);
  ASSERT_NE(at, std::string::npos) << errText;
  EXPECT_EQ(errText.substr(0, at) + errText.substr(at + notice.size()), want);
  EXPECT_LE(std::filesystem::file_size("out.txt"), limit);
  EXPECT_LE(std::filesystem::file_size("lumo.log"), limit);
}

}  // namespace
}  // namespace lumo::plog
