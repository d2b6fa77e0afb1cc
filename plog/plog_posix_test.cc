// The log file on a full disk, which a limit on the size of the files a process may
// write stands for: the limit is set in a child process, which logs with its standard
// error on a pipe (no file, so no limit) that the test reads.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "plog/plog.h"
#include "testutil/workdir.h"

namespace lumo::plog {
namespace {

constexpr int lineCount = 10;
constexpr rlim_t fileSizeLimit = 200;

// Runs `logLines` in a child whose files may grow to fileSizeLimit bytes at most, with
// SIGXFSZ ignored so that a write past the limit fails instead of ending the process.
// Gives what the child wrote on standard error, or fails the test. The child exits 0
// once it has logged every line.
std::string stderrOfChild(bool onlyFile) {
  int fds[2];
  if (::pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return "";
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 2);
    ::close(fds[0]);
    ::close(fds[1]);
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {
      fileSizeLimit, fileSizeLimit
    };
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      std::_Exit(3);
    }
    WriteAlsoToFile("lumo.log", 1 << 20, onlyFile);
    for (int i = 0; i < lineCount; ++i) {
      Periodicf("line %d of the log", i);
    }
    std::_Exit(WaitForStreams(std::chrono::seconds(30)) ? 0 : 4);
  }
  ::close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
    } else if (errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  return text;
}

using PlogFullDiskTest = testutil::InTempDirTest;

TEST_F(PlogFullDiskTest, FullDiskIsSaidOnceAndNoLineIsLost) {
  static const std::regex stamp("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d ",
                                std::regex::multiline);
  for (bool onlyFile : {false, true}) {
    SCOPED_TRACE(onlyFile ? "only the file" : "standard error and the file");
    std::filesystem::remove("lumo.log");
    std::string err = std::regex_replace(stderrOfChild(onlyFile), stamp, "");
    std::ifstream in("lumo.log", std::ios::binary);
    std::ostringstream file;
    file << in.rdbuf();
    std::string fileLines = std::regex_replace(file.str(), stamp, "");
    ASSERT_LE(file.str().size(), fileSizeLimit);

    // The lines that fitted are in the file; standard error says once that the file
    // cannot be written, and has every line the file could not take.
    std::string notice = "cannot write the log file lumo.log: File too large\n";
    size_t at = err.find(notice);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find("cannot write", at + 1), std::string::npos) << err;
    std::string rest = err.substr(0, at) + err.substr(at + notice.size());
    if (onlyFile) {
      EXPECT_EQ(at, 0u) << err;
    }
    std::string want;
    for (int i = 0; i < lineCount; ++i) {
      std::string line = "line " + std::to_string(i) + " of the log\n";
      if (!onlyFile || fileLines.find(line) == std::string::npos) {
        want += line;
      }
    }
    EXPECT_EQ(rest, want);
    EXPECT_NE(fileLines.find("line 0 of the log\n"), std::string::npos) << fileLines;
    EXPECT_EQ(fileLines.find("line 9 of the log"), std::string::npos) << fileLines;
  }
}

}  // namespace
}  // namespace lumo::plog
