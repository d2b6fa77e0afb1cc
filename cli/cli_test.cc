#include "cli/cli.h"

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ui/commands.h"

namespace lumo::cli {
namespace {

TEST(CliTest, OnlyTheTwoOptionsAloneAreKnown) {
  struct Case {
    std::vector<std::string_view> args;
    Action want;
  };
  const Case cases[] = {
      {{}, Action_RUN},
      {{"--version"}, Action_VERSION},
      {{"--help"}, Action_HELP},
      {{"-h"}, Action_USAGE},
      {{"-v"}, Action_USAGE},
      {{"--Version"}, Action_USAGE},
      {{"--help="}, Action_USAGE},
      {{"help"}, Action_USAGE},
      {{""}, Action_USAGE},
      {{"--version", "--help"}, Action_USAGE},
      {{"--help", "--help"}, Action_USAGE},
      {{"--version", "extra"}, Action_USAGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(ParseArguments(c.args), c.want);
  }
}

TEST(CliTest, VersionIsOneLine) {
  EXPECT_EQ(VersionText("0.2.0+g1a2b3c4"), "lumo 0.2.0+g1a2b3c4\n");
}

TEST(CliTest, HelpNamesTheDataDirectoryTheSettingsAndTheCommands) {
  std::string help = HelpText("C:/Users/alice/Documents/LumoData");
  EXPECT_NE(help.find("\n  C:/Users/alice/Documents/LumoData\n"), std::string::npos) << help;
  for (std::string_view want :
       {"Usage: lumo [--version | --help]\n", "LUMO_DATA_DRAGON_URL", "SSL_CERT_FILE", "/help",
        "/list", "/show NAME", "/apply NAME", "/delete NAME", "\"default\""}) {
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
  const std::vector<std::string> known = {"/help",       "/list",        "/show NAME",
                                          "/apply NAME", "/delete NAME", "NAME"};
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
