#include "discovery/discovery.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace lumo {
namespace {

TEST(FindOptionTest, PortIsTheDigitRunAfterTheFirstOption) {
  struct Case {
    std::string name;
    std::string listing;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"absent", "LeagueClientUx.exe --region=EUW", std::nullopt},
      {"empty listing", "", std::nullopt},
      {"digits end at a letter", "--app-port=5432abc", "5432"},
      {"quoted", "\"--app-port=63359\" \"--x\"", "63359"},
      {"no digits", "--app-port=x --app-port=1", ""},
      {"at the very end", "x --app-port=", ""},
      {"first of several lines", "a --app-port=1\r\r\nb --app-port=2\r\r\n", "1"},
      {"not anchored", "x--app-port=7", "7"},
      {"a longer name ending in one hyphen", "--riotclient-app-port=63296", std::nullopt},
      {"longer name, then the real one", "--riotclient-app-port=1 --app-port=2", "2"},
      {"case matters", "--APP-PORT=1", std::nullopt},
      {"non-ASCII digits are not digits", "--app-port=12\xd9\xa3", "12"},
      {"no range check", "--app-port=0000999999999999", "0000999999999999"},
      {"NUL ends nothing special", std::string("\0--app-port=8\0", 14), "8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(findPort(c.listing), c.want);
  }
}

TEST(FindOptionTest, TokenIsTheRunOfTokenCharactersAfterTheFirstOption) {
  struct Case {
    std::string name;
    std::string listing;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"absent", "--app-port=1", std::nullopt},
      {"all allowed characters", "--remoting-auth-token=aZ09_-x\"", "aZ09_-x"},
      {"ends at a quote", "\"--remoting-auth-token=abc\"", "abc"},
      {"ends at a blank", "--remoting-auth-token=abc def", "abc"},
      {"ends at a dot", "--remoting-auth-token=abc.def", "abc"},
      {"ends at an equals sign", "--remoting-auth-token=abc=", "abc"},
      {"ends at a plus or slash", "--remoting-auth-token=ab+c/d", "ab"},
      {"ends at a non-ASCII letter", "--remoting-auth-token=ab\xc3\xa9", "ab"},
      {"empty value", "--remoting-auth-token= --remoting-auth-token=x", ""},
      {"other token options do not count", "--riotclient-auth-token=-ytc --remoting-auth-token=r",
       "r"},
      {"first of several lines", "--remoting-auth-token=one\r\r\n--remoting-auth-token=two", "one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(findAuthToken(c.listing), c.want);
  }
}

}  // namespace
}  // namespace lumo
