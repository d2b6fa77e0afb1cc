/*
 * Runs sh scripts through RunProgram and RunProgramToEnd to check output captured byte for byte,
 * arguments passed with no shell reading them, start and exit failures with their texts, and the
 * limits on output size and running time. Several tests check that each child was reaped, by
 * asking waitpid for any child and expecting ECHILD. Others check that this process's signal
 * state, an ignored SIGPIPE or an interrupting SIGALRM handler, does not change the outcome.
 */
#include <errno.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "opsys/process.h"

namespace lumo::opsys {
namespace {

// Makes sh run `script` as its command string; the program name is passed to RunProgram apart from
// these arguments.
std::vector<std::string> shell(const std::string& script) {
  return {"-c", script};
}

TEST(RunProgramTest, CapturesStandardOutputByteForByte) {
  struct Case {
    std::string name;
    std::string script;
    std::string want;
  };
  // "cat; echo end" only finishes because the child's standard input is the null device, so cat
  // meets end of file at once.
  const Case cases[] = {
      {"nothing", "true", ""},
      {"line ends kept", "printf 'a\\r\\r\\nb\\n'", "a\r\r\nb\n"},
      {"NUL and high bytes", "printf 'x\\000y\\377'", std::string("x\0y\377", 4)},
      {"standard error is not captured", "echo hidden >&2; echo shown", "shown\n"},
      {"standard input is empty", "cat; echo end", "end\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A child that inherited this process's standard error would leave "hidden" in the captured
    // text.
    testing::internal::CaptureStderr();
    std::expected<std::string, Error> out = RunProgram("sh", shell(c.script));
    std::string stderrText = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(out.has_value()) << out.error().message;
    EXPECT_EQ(*out, c.want);
    EXPECT_EQ(stderrText, "");
  }
}

TEST(RunProgramTest, ArgumentsReachTheProgramUnchanged) {
  // No shell reads the arguments: blanks, quotes, $ and ; stay as they are.
  const std::vector<std::string> args = {"-c",    "printf '[%s]' \"$@\"", "sh", "a b",
                                         "\"q\"", "$HOME;true",           "",   "it's"};
  // With -c, the word after the script becomes $0, so "$@" holds the five words after it, the
  // empty one included, each put in brackets once.
  std::expected<std::string, Error> out = RunProgram("sh", args);
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_EQ(*out, "[a b][\"q\"][$HOME;true][][it's]");
}

TEST(RunProgramTest, OutputLargerThanAPipeIsReadWhole) {
  // Three million bytes cannot sit in the pipe at once, so the child blocks until the reader
  // drains it; the whole text is expected, all 'x'.
  std::expected<std::string, Error> out =
      RunProgram("sh", shell("head -c 3000000 /dev/zero | tr '\\000' x"));
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_EQ(out->size(), 3000000u);
  EXPECT_EQ(out->find_first_not_of('x'), std::string::npos);
}

TEST(RunProgramTest, FailuresCarryTheirReason) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string want;
  };
  // A name without a slash is searched on PATH and reported as not found there; a path with a
  // slash gets the system's message instead. The empty name has no slash and so takes the PATH
  // form.
  const Case cases[] = {
      {"sh", shell("echo partial; exit 3"), "exit status 3"},
      {"sh", shell("exit 1"), "exit status 1"},
      {"sh", shell("kill -KILL $$"), "signal: Killed"},
      {"lumo-no-such-program",
       {},
       "exec: \"lumo-no-such-program\": executable file not found in $PATH"},
      {"/nonexistent/lumo-program",
       {},
       "exec: \"/nonexistent/lumo-program\": No such file or directory"},
      {"", {}, "exec: \"\": executable file not found in $PATH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    std::expected<std::string, Error> out = RunProgram(c.program, c.args);
    ASSERT_FALSE(out.has_value()) << *out;
    EXPECT_EQ(out.error().message, c.want);
  }
}

TEST(RunProgramToEndTest, NonZeroExitIsAResultWithItsOutput) {
  // Unlike RunProgram, RunProgramToEnd keeps the output and status of a run that exited non-zero.
  std::expected<ProgramRun, Error> run = RunProgramToEnd("sh", shell("echo partial; exit 1"));
  ASSERT_TRUE(run.has_value()) << run.error().message;
  EXPECT_EQ(run->output, "partial\n");
  EXPECT_EQ(run->exitStatus, 1);
  EXPECT_EQ(run->failure, "exit status 1");
}

TEST(RunProgramToEndTest, ProgramThatCannotStartIsAnError) {
  std::expected<ProgramRun, Error> run = RunProgramToEnd("lumo-no-such-program", {});
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error().message,
            "exec: \"lumo-no-such-program\": executable file not found in $PATH");
}

TEST(RunProgramTest, LeavesNoChildBehind) {
  ASSERT_TRUE(RunProgram("sh", shell("echo x")).has_value());
  ASSERT_FALSE(RunProgram("sh", shell("exit 4")).has_value());
  ASSERT_FALSE(RunProgram("lumo-no-such-program", {}).has_value());
  // Every child was reaped: there is nothing left to wait for.
  errno = 0;
  // waitpid answers -1 with ECHILD only when this process has no child left, running or exited; an
  // unreaped child would give 0 or its pid.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(RunProgramTest, ChildDoesNotInheritAnIgnoredBrokenPipeSignal) {
  // Ignored signals survive an exec. A listing pipeline must see SIGPIPE at its default
  // even when this process ignores it (as network libraries often make it do).
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old = {};
  // An ignored SIGPIPE would survive into the shell, so its self-kill would do nothing and it
  // would print "alive".
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &old), 0);
  std::expected<ProgramRun, Error> run = RunProgramToEnd("sh", shell("kill -PIPE $$; echo alive"));
  // The old disposition is restored before the asserts, so a failing assert does not leave SIGPIPE
  // ignored for later tests.
  sigaction(SIGPIPE, &old, nullptr);
  ASSERT_TRUE(run.has_value()) << run.error().message;
  EXPECT_EQ(run->output, "");
  EXPECT_EQ(run->failure, "signal: Broken pipe");
}

// Whether process `pid` is gone: no such process, or only its exit status is left.
bool processGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) {
    return true;
  }
  // The state letter follows the name in parentheses; rfind is used because the name itself may
  // hold ')'. With "123 (sh) Z", close + 2 points at 'Z', a process that has ended and awaits its
  // reaping.
  size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Programs that print without end, or never end: each is ended with every program it
// started, reaped, and its run fails with the limit it passed.
TEST(RunProgramToEndTest, ProgramsPastTheirLimitsAreEnded) {
  using std::chrono::milliseconds;
  char dir[] = "/tmp/lumo-process-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string pidFile = std::string(dir) + "/pid";
  struct Case {
    std::string name;
    std::string script;
    ProgramLimits limits;
    std::string want;  // the failure; empty for a run that ends by itself
    size_t wantOutput = 0;
  };
  // The background sleep is in the shell's process group; its pid in the file lets the test see
  // whether ending the run ended it too.
  const std::string startsSleeper = "sleep 60 & echo $! > '" + pidFile + "'; ";
  // Limit 65536 and a child writing exactly 65536 bytes: readAll fails only when a read passes
  // limit - out.size(), so the last case ends by itself with status 0 and all its output.
  const Case cases[] = {
      {"endless output",
       startsSleeper + "while :; do echo xxxxxxxxxxxxxxxx; done",
       {size_t{64} << 10, milliseconds(30000)},
       "more than 64 KiB of output; the program was ended"},
      {"endless output, default limit",
       startsSleeper + "exec cat /dev/zero",
       {},
       "more than 4 MiB of output; the program was ended"},
      {"never ends",
       startsSleeper + "wait",
       {size_t{4} << 20, milliseconds(300)},
       "still running after 300 ms; the program was ended"},
      {"closes its output and goes on",
       startsSleeper + "exec >&-; wait",
       {size_t{4} << 20, milliseconds(300)},
       "still running after 300 ms; the program was ended"},
      {"output right at the limit",
       "head -c 65536 /dev/zero",
       {size_t{64} << 10, milliseconds(30000)},
       "",
       65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes an earlier case's pid file, so a case that starts no sleeper is not checked against
    // an old pid.
    unlink(pidFile.c_str());
    std::expected<ProgramRun, Error> run = RunProgramToEnd("sh", shell(c.script), c.limits);
    ASSERT_TRUE(run.has_value()) << run.error().message;
    EXPECT_EQ(run->failure, c.want);
    EXPECT_EQ(run->output.size(), c.wantOutput);
    EXPECT_EQ(run->exitStatus, c.want.empty() ? 0 : -1);
    // The child was reaped, and the program it started was ended with it.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    std::ifstream pidText(pidFile);
    pid_t sleeper = 0;
    if (pidText >> sleeper) {
      // Up to 100 checks 10 ms apart, about a second, since the sleeper's end may lag behind the
      // signal to its group.
      for (int i = 0; i < 100 && !processGone(sleeper); i++) {
        usleep(10000);
      }
      EXPECT_TRUE(processGone(sleeper)) << "the program's own child " << sleeper << " runs on";
      // Ends the sleeper if it still runs, so it does not outlive the test.
      kill(sleeper, SIGKILL);
    }
  }
  unlink(pidFile.c_str());
  rmdir(dir);
}

TEST(RunProgramTest, ARunPastALimitIsAnError) {
  std::expected<std::string, Error> out =
      RunProgram("sh", shell("exec cat /dev/zero"), ProgramLimits{1000, std::chrono::seconds(30)});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message, "more than 1000 bytes of output; the program was ended");
}

// Counts handler calls; a handler may only write a volatile sig_atomic_t.
volatile sig_atomic_t alarms = 0;
void onAlarm(int) {
  alarms = alarms + 1;
}

TEST(RunProgramTest, SurvivesInterruptedSystemCalls) {
  // A handler installed without SA_RESTART makes reads and waits fail with EINTR.
  struct sigaction handler = {};
  handler.sa_handler = onAlarm;
  // sa_flags stays zero, without SA_RESTART, so interrupted poll, read and waitpid calls return
  // EINTR instead of resuming.
  sigemptyset(&handler.sa_mask);
  struct sigaction old = {};
  ASSERT_EQ(sigaction(SIGALRM, &handler, &old), 0);
  // First alarm after 2000 microseconds and then every 2 ms, so the 0.2 s sleep sees on the order
  // of a hundred interrupts.
  itimerval every = {{0, 2000}, {0, 2000}};
  itimerval stop = {};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every, nullptr), 0);
  std::expected<std::string, Error> out = RunProgram("sh", shell("sleep 0.2; echo done"));
  setitimer(ITIMER_REAL, &stop, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_EQ(*out, "done\n");
  // Proves interrupts really came during the run, so the success above was not reached without
  // them.
  EXPECT_GT(alarms, 0);
}

}  // namespace
}  // namespace lumo::opsys
