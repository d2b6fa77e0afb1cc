#include "discovery/discovery.h"

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// A client that restarts is published anew: the newest address wins, and its
// generation tells a connection made for the old one apart.
TEST(ClientAddressTest, TheNewestAddressWinsAndOldOnesAreStale) {
  ClientAddress address;
  EXPECT_FALSE(address.Newest().has_value());
  address.Publish(ClientInfo{"1000", "first"});
  std::optional<ClientAddress::Found> first = address.Newest();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->info, (ClientInfo{"1000", "first"}));
  // The same address found again is still a new publication: the connection made for
  // it before may belong to a client that closed in between.
  address.Publish(ClientInfo{"1000", "first"});
  address.Publish(ClientInfo{"2000", "second"});
  std::optional<ClientAddress::Found> restarted = address.Newest();
  ASSERT_TRUE(restarted.has_value());
  EXPECT_EQ(restarted->info, (ClientInfo{"2000", "second"}));
  EXPECT_EQ(restarted->generation, first->generation + 2);
}

// Readers while a writer publishes: every address read is one that was published whole
// (its port and token belong together), and generations never go back.
TEST(ClientAddressTest, ReadersSeeWholeAddressesWhileOneIsPublished) {
  ClientAddress address;
  std::atomic<bool> done = false;
  std::vector<std::thread> readers;
  std::atomic<int> torn = 0;
  std::atomic<int> backwards = 0;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      uint64_t last = 0;
      while (!done) {
        std::optional<ClientAddress::Found> found = address.Newest();
        if (!found) {
          continue;
        }
        if (found->info.authToken != "token-" + found->info.port) {
          ++torn;
        }
        if (found->generation < last) {
          ++backwards;
        }
        last = found->generation;
      }
    });
  }
  for (int i = 0; i < 5000; ++i) {
    std::string port = std::to_string(10000 + i);
    address.Publish(ClientInfo{port, "token-" + port});
  }
  done = true;
  for (std::thread& t : readers) {
    t.join();
  }
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(backwards, 0);
  EXPECT_EQ(address.Newest()->generation, 4999u);
}

}  // namespace
}  // namespace lumo
