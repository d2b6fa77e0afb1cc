#include "cli/cli.h"

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ui/commands.h"

namespace lumo::cli {
namespace {

TEST(CliTest, EachOptionAloneIsKnownAndAnythingElseIsNamed) {
  struct Case {
    std::vector<std::string_view> args;
    bool windows;
    Arguments want;
  };
  const Case cases[] = {
      {{}, false, {Action_RUN, ""}},
      {{"--version"}, false, {Action_VERSION, ""}},
      {{"-V"}, false, {Action_VERSION, ""}},
      {{"--help"}, false, {Action_HELP, ""}},
      {{"-h"}, false, {Action_HELP, ""}},
      {{"-h"}, true, {Action_HELP, ""}},
      {{"/?"}, true, {Action_HELP, ""}},
      // "/?" is a Windows habit only.
      {{"/?"}, false, {Action_USAGE, "/?"}},
      {{"-v"}, false, {Action_USAGE, "-v"}},
      {{"-H"}, true, {Action_USAGE, "-H"}},
      {{"/h"}, true, {Action_USAGE, "/h"}},
      {{"--Version"}, false, {Action_USAGE, "--Version"}},
      {{"--help="}, false, {Action_USAGE, "--help="}},
      {{"help"}, false, {Action_USAGE, "help"}},
      {{""}, false, {Action_USAGE, ""}},
      // An option stands alone: what follows it is the argument not understood.
      {{"--version", "--help"}, false, {Action_USAGE, "--help"}},
      {{"-h", "-h"}, false, {Action_USAGE, "-h"}},
      {{"--version", "extra"}, false, {Action_USAGE, "extra"}},
      {{"run", "--help"}, false, {Action_USAGE, "run"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + (c.windows ? " on Windows" : ""));
    Arguments got = ParseArguments(c.args, c.windows);
    EXPECT_EQ(got.action, c.want.action);
    EXPECT_EQ(got.unknown, c.want.unknown);
  }
}

TEST(CliTest, UsageNamesTheUnknownArgumentFirstEscaped) {
  const std::string usage =
      "Usage: lumo [-V | --version | -h | --help]\nEnter \"lumo --help\" for what Lumo does.\n";
  EXPECT_EQ(UsageText("-x"), "lumo: unknown argument \"-x\"\n" + usage);
  EXPECT_EQ(UsageText(""), "lumo: unknown argument \"\"\n" + usage);
  // A terminal escape in an argument is shown, never obeyed; a long one is cut.
  EXPECT_EQ(UsageText("\x1b[2J\n"), "lumo: unknown argument \"\\x1b[2J\\n\"\n" + usage);
  std::string cut = UsageText(std::string(300, 'a'));
  EXPECT_EQ(cut, "lumo: unknown argument \"" + std::string(256, 'a') + "...\"\n" + usage);
}

TEST(CliTest, VersionIsOneLine) {
  EXPECT_EQ(VersionText("0.2.0+g1a2b3c4"), "lumo 0.2.0+g1a2b3c4\n");
}

TEST(CliTest, HelpNamesTheDataDirectoryTheSettingsAndTheCommands) {
  std::string help = HelpText("C:/Users/alice/Documents/LumoData");
  // The log file is named right under the data directory that holds it.
  EXPECT_NE(help.find("\n  C:/Users/alice/Documents/LumoData\n"
                      "The log is lumo.log in that directory (the one before it: lumo.log.1).\n"),
            std::string::npos)
      << help;
  for (std::string_view want :
       {"Usage: lumo [-V | --version | -h | --help]\n", "  -V, --version", "  -h, --help",
        "LUMO_DATA_DRAGON_URL", "SSL_CERT_FILE", "/help", "/list", "/show NAME", "/apply NAME",
        "/delete NAME", "/undo NAME", "\"default\""}) {
    EXPECT_NE(help.find(want), std::string::npos) << want;
  }
  EXPECT_EQ(help.back(), '\n');
  EXPECT_EQ(help.find('\r'), std::string::npos);
}

TEST(CliTest, HelpListsTheConsolesOwnCommandTable) {
  std::string help = HelpText("C:/Users/alice/Documents/LumoData");
  // The commands are listed from the console's table, as /help prints them, indented:
  // no line of them is --help's own.
  const std::string title = "\nConsole commands:\n";
  ASSERT_TRUE(help.ends_with(title + ui::CommandsText("  "))) << help;
  // And the table holds the commands players know, by these words: a command renamed or
  // dropped there changes what the README and the player's README.txt tell.
  const std::vector<std::string> known = {"/help",        "/list",      "/show NAME", "/apply NAME",
                                          "/delete NAME", "/undo NAME", "NAME"};
  std::vector<std::string> listed;
  std::istringstream lines(help.substr(help.rfind(title) + title.size()));
  for (std::string line; std::getline(lines, line);) {
    ASSERT_TRUE(line.starts_with("  ")) << line;
    listed.push_back(line.substr(2, line.find("  ", 2) - 2));
  }
  EXPECT_EQ(listed, known);
}

}  // namespace
}  // namespace lumo::cli
