#include "opsys/console.h"

#include <gtest/gtest.h>

namespace lumo::opsys {
namespace {

TEST(ConsoleTest, WindowIsHeldOnlyAfterAnErrorInAWindowOfItsOwn) {
  struct Case {
    int consoleProcesses;
    int status;
    bool hold;
  };
  const Case cases[] = {
      {1, 1, true},    // double-clicked, fatal failure
      {1, 2, true},    // double-clicked, any other error status
      {1, 0, false},   // double-clicked, ended well
      {2, 1, false},   // started from a console (cmd, PowerShell, a terminal)
      {5, 1, false},   // a console shared by several programs
      {0, 1, false},   // no console at all (output to a pipe or a file)
      {-1, 1, false},  // the count could not be had
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.consoleProcesses << " processes, status " << c.status);
    EXPECT_EQ(ShouldHoldWindow(c.consoleProcesses, c.status), c.hold);
  }
}

TEST(ConsoleTest, LogGoesOnlyToTheFileInAWindowOfItsOwn) {
  struct Case {
    int consoleProcesses;
    bool stderrIsConsole;
    bool onlyFile;
  };
  const Case cases[] = {
      {1, true, true},    // double-clicked
      {1, false, false},  // double-clicked, but standard error redirected to a file
      {2, true, false},   // started from a console (cmd, PowerShell, a terminal)
      {2, false, false},  // from a console, standard error redirected
      {0, false, false},  // no console at all
      {-1, true, false},  // the count could not be had
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.consoleProcesses << " processes, console " << c.stderrIsConsole);
    EXPECT_EQ(ShouldLogOnlyToFile(c.consoleProcesses, c.stderrIsConsole), c.onlyFile);
  }
}

}  // namespace
}  // namespace lumo::opsys
