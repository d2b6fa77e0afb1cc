#include <errno.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "opsys/process.h"

namespace lumo::opsys {
namespace {

std::vector<std::string> shell(const std::string& script) {
  return {"-c", script};
}

TEST(RunProgramTest, CapturesStandardOutputByteForByte) {
  struct Case {
    std::string name;
    std::string script;
    std::string want;
  };
  const Case cases[] = {
      {"nothing", "true", ""},
      {"line ends kept", "printf 'a\\r\\r\\nb\\n'", "a\r\r\nb\n"},
      {"NUL and high bytes", "printf 'x\\000y\\377'", std::string("x\0y\377", 4)},
      {"standard error is not captured", "echo hidden >&2; echo shown", "shown\n"},
      {"standard input is empty", "cat; echo end", "end\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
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
  std::expected<std::string, Error> out = RunProgram("sh", args);
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_EQ(*out, "[a b][\"q\"][$HOME;true][][it's]");
}

TEST(RunProgramTest, OutputLargerThanAPipeIsReadWhole) {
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
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(RunProgramTest, ChildDoesNotInheritAnIgnoredBrokenPipeSignal) {
  // Ignored signals survive an exec. A listing pipeline must see SIGPIPE at its default
  // even when this process ignores it (as network libraries often make it do).
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old = {};
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &old), 0);
  std::expected<ProgramRun, Error> run = RunProgramToEnd("sh", shell("kill -PIPE $$; echo alive"));
  sigaction(SIGPIPE, &old, nullptr);
  ASSERT_TRUE(run.has_value()) << run.error().message;
  EXPECT_EQ(run->output, "");
  EXPECT_EQ(run->failure, "signal: Broken pipe");
}

volatile sig_atomic_t alarms = 0;
void onAlarm(int) {
  alarms = alarms + 1;
}

TEST(RunProgramTest, SurvivesInterruptedSystemCalls) {
  // A handler installed without SA_RESTART makes reads and waits fail with EINTR.
  struct sigaction handler = {};
  handler.sa_handler = onAlarm;
  sigemptyset(&handler.sa_mask);
  struct sigaction old = {};
  ASSERT_EQ(sigaction(SIGALRM, &handler, &old), 0);
  itimerval every = {{0, 2000}, {0, 2000}};
  itimerval stop = {};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every, nullptr), 0);
  std::expected<std::string, Error> out = RunProgram("sh", shell("sleep 0.2; echo done"));
  setitimer(ITIMER_REAL, &stop, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_EQ(*out, "done\n");
  EXPECT_GT(alarms, 0);
}

}  // namespace
}  // namespace lumo::opsys
