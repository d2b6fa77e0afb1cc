/*
 * Tests DataDragonClient against one fake static-data service, started once per suite inside a
 * temporary directory. start() reconfigures that fake for each test or case, first giving it a
 * request log named after the current test. The cases cover decoding of version and champion
 * lists, exact return of the served bytes, certificate trust, the refusal of plain HTTP, the time
 * and size limits, and NewDataDragonClient's reading of the environment. Every test checks Ready()
 * before it sends requests, because a failed start leaves the address and authority empty.
 */
#include "datadragon/datadragon.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testutil/fakedatadragon.h"
#include "testutil/fixtures.h"
#include "testutil/listener.h"
#include "testutil/testutil.h"

namespace lumo::datadragon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Where a test finds the suite's fake static-data service, and whom to trust there.
struct FakeService {
  // Empty until start() has configured the fake; the client's base address.
  std::string url;
  // The PEM file of the authority that signed the fake's certificate.
  std::string caFile;

  bool Ready() const { return !url.empty() && !caFile.empty(); }
};

// One fake static-data service for the whole suite, set up anew for each test; each
// test's requests go to a log file of its own.
class DataDragonClientTest : public testing::Test {
 protected:
  // The directory is made before the fake starts. An ASSERT here leaves only this function, so
  // `fake` can stay empty, and start() then reports that with ADD_FAILURE.
  static void SetUpTestSuite() {
    auto made = testutil::NewTempDir();
    ASSERT_TRUE(made.has_value()) << made.error().message;
    tempDir.emplace(std::move(*made));
    dir = tempDir->Path();
    auto started = testutil::StartFakeDataDragon();
    ASSERT_TRUE(started.has_value()) << started.error().message;
    fake.emplace(std::move(*started));
  }

  static void TearDownTestSuite() {
    // The fake is stopped before the directory that holds its logs and served files is removed.
    fake.reset();
    tempDir.reset();
  }

  // Held in a member and reset in TearDown, so the setting lasts for one test only.
  void SetUp() override {
    // A proxy from the environment must not sit between the tests and 127.0.0.1.
    noProxy.emplace("NO_PROXY", "127.0.0.1");
  }

  void TearDown() override { noProxy.reset(); }

  // The suite's fake, answering as its defaults and the given options say.
  std::unique_ptr<FakeService> start(std::vector<std::string> args = {}) {
    // Returned even on failure, with empty fields, so callers fail on Ready() rather than on a
    // null pointer.
    auto service = std::make_unique<FakeService>();
    // "--log" goes in front, so every configuration logs to this test's own file whatever the case
    // options are.
    args.insert(args.begin(), {"--log", logFile().string()});
    if (!fake) {
      ADD_FAILURE() << "the fake static-data service did not start";
      return service;
    }
    auto configured = fake->Configure(args);
    if (!configured) {
      ADD_FAILURE() << configured.error().message;
      return service;
    }
    // Read after configuring, so the fields match the setup now in force.
    service->url = fake->URL();
    service->caFile = fake->CAFile();
    return service;
  }

  // Default limits; only the address and the trusted authority come from the fake.
  static DataDragonClient clientFor(const FakeService& fake) {
    HTTPSettings http;
    http.baseURL = fake.url;
    http.caFile = fake.caFile;
    return DataDragonClient(http);
  }

  // A file in the suite's directory holding `text`.
  static std::string writeFile(const std::string& name, const std::string& text) {
    fs::path path = dir / name;
    // Binary mode keeps bytes such as "\r\n" unchanged, which the exact-bytes test depends on.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  fs::path logFile() const {
    // Named after the current test, so each test's log holds only its own requests; a test that
    // starts the fake more than once writes all of them to the same file.
    return dir /
           (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log");
  }

  std::string requestLog() const { return testutil::ReadFile(logFile()); }

  // Static and shared by every test in the suite; set up and torn down by the suite hooks.
  static inline std::optional<testutil::TempDir> tempDir;
  static inline std::optional<testutil::FakeDataDragon> fake;
  static inline fs::path dir;
  // Per test, set in SetUp and cleared in TearDown.
  std::optional<testutil::ScopedEnv> noProxy;
};

TEST_F(DataDragonClientTest, ReadsTheRealVersionsAndChampionList) {
  auto fake = start();
  ASSERT_TRUE(fake->Ready());
  DataDragonClient client = clientFor(*fake);

  auto versions = client.GetVersions();
  ASSERT_TRUE(versions.has_value()) << versions.error().message;
  EXPECT_EQ(versions->front(), "15.2.1");
  EXPECT_EQ(versions->back(), "lolpatch_3.7");

  auto version = client.GetMostRecentVersion();
  ASSERT_TRUE(version.has_value()) << version.error().message;
  EXPECT_EQ(*version, "15.2.1");

  auto champions = client.GetChampionMapByKey("15.2.1");
  ASSERT_TRUE(champions.has_value()) << champions.error().message;
  EXPECT_EQ(champions->size(), 170u);
  ASSERT_TRUE(champions->contains("266"));
  EXPECT_EQ(champions->at("266").Name, "Aatrox");
  EXPECT_EQ(champions->at("266").ID, "Aatrox");
  ASSERT_TRUE(champions->contains("103"));
  EXPECT_EQ(champions->at("103").Name, "Ahri");
  // Fractional statistics under integer fields do not keep a champion out.
  EXPECT_DOUBLE_EQ(champions->at("266").Stats.Armorperlevel, 4.8);

  // Plain GETs of the two resources, with nothing of the program's own.
  std::string log = requestLog();
  // The log records each request's path, so these checks show that both resources were asked for
  // at the expected places.
  EXPECT_NE(log.find(R"("path": "/api/versions.json")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"("path": "/cdn/15.2.1/data/en_US/champion.json")"), std::string::npos)
      << log;
  // No credentials and no POST: only plain GETs reach the service.
  EXPECT_EQ(log.find("Authorization"), std::string::npos) << log;
  EXPECT_EQ(log.find(R"("method": "POST")"), std::string::npos) << log;
}

TEST_F(DataDragonClientTest, VersionsAnswers) {
  struct Case {
    std::string name;
    std::vector<std::string> options;
    std::optional<std::string> want;  // the version, or none when an error is wanted
    std::string error;                // the whole error, or its start when it ends in ": "
  };
  // A prefix: the case passes when the message starts with it and carries some detail after it.
  const std::string decode = "Unable to decode versions from DataDragon response: ";
  const Case cases[] = {
      {"empty array", {"--versions-body", "[]"}, {}, "No versions found"},
      {"null", {"--versions-body", "null"}, {}, "No versions found"},
      {"empty body", {"--versions-body", ""}, {}, decode},
      {"not JSON", {"--versions-body", "<html>oops</html>"}, {}, decode},
      {"an object", {"--versions-body", R"({"v":"1.0"})"}, {}, decode},
      {"a number element", {"--versions-body", R"(["1.0", 2])"}, {}, decode},
      {"error page with status",
       {"--versions-body", R"(["1.0"])", "--fail", "versions=status:503"},
       {},
       decode},
      {"JSON list with an error status is decoded",
       {"--versions-body", R"(["14.1.1","14.0.1"])", "--fail", "versions=code:500"},
       "14.1.1",
       ""},
      {"text after the first value is ignored",
       {"--versions-body", R"(["9.9.9"] trailing <junk>)"},
       "9.9.9",
       ""},
      {"the first is taken, not the greatest", {"--versions-body", R"(["1.0","2.0"])"}, "1.0", ""},
      {"connection closed without an answer",
       {"--fail", "versions=close"},
       {},
       "Unable to get version list from DataDragon: "},
  };
  // Each case reconfigures the one fake with its own options before asking for the most recent
  // version.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = start(c.options);
    ASSERT_TRUE(fake->Ready());
    auto version = clientFor(*fake).GetMostRecentVersion();
    if (c.want) {
      ASSERT_TRUE(version.has_value()) << version.error().message;
      EXPECT_EQ(*version, *c.want);
      continue;
    }
    ASSERT_FALSE(version.has_value()) << *version;
    // A wanted error ending in ": " is a prefix; the extra size check requires that a detail
    // follows it.
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(version.error().message.starts_with(c.error)) << version.error().message;
      EXPECT_GT(version.error().message.size(), c.error.size()) << "no detail";
    } else {
      EXPECT_EQ(version.error().message, c.error);
    }
  }
}

TEST_F(DataDragonClientTest, ChampionListAnswers) {
  struct Case {
    std::string name;
    std::string body;
    std::string fail;  // a failure mode for the champion list, if any
    std::optional<std::vector<std::string>> wantKeys;  // the map's keys, or none for an error
    std::string error;                                 // the start of the error
  };
  // Used as a prefix, as in VersionsAnswers.
  const std::string parse = "Unable to parse champion list from GetChampionList response: ";
  const Case cases[] = {
      {"null document", "null", "", std::vector<std::string>{}, ""},
      {"none of the four keys", R"({"other": 1})", "", std::vector<std::string>{}, ""},
      {"null data", R"({"type":"champion","data":null})", "", std::vector<std::string>{}, ""},
      {"member without key is held under the empty text",
       R"({"data":{"A":{"name":"Nameless"},"B":{"key":"2"}}})", "",
       std::vector<std::string>{"", "2"}, ""},
      {"member that is not an object", R"({"data":{"A":"text","B":[1,2]}})", "",
       std::vector<std::string>{""}, ""},
      {"fractional numbers under integer keys",
       R"({"data":{"A":{"key":"7","stats":{"hp":1.5,"armorperlevel":4.2}}}})", "",
       std::vector<std::string>{"7"}, ""},
      {"data is not an object", R"({"data":5})", "", {}, parse},
      {"version is not a text", R"({"version":15,"data":{}})", "", {}, parse},
      {"document is an array", R"([1,2])", "", {}, parse},
      {"not JSON", "<html>gone</html>", "", {}, parse},
      {"error page with status", R"({"data":{}})", "champions=status:500", {}, parse},
      {"connection closed without an answer",
       R"({"data":{}})",
       "champions=close",
       {},
       "Unable to get champion list from DataDragon: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case writes the same file name, overwriting the previous case's body before the fake
    // is configured.
    std::vector<std::string> options = {"--champions", writeFile("champions.json", c.body)};
    if (!c.fail.empty()) {
      options.insert(options.end(), {"--fail", c.fail});
    }
    auto fake = start(options);
    ASSERT_TRUE(fake->Ready());
    auto champions = clientFor(*fake).GetChampionMapByKey("15.2.1");
    if (c.wantKeys) {
      ASSERT_TRUE(champions.has_value()) << champions.error().message;
      std::vector<std::string> keys;
      // Keys are collected in the map's iteration order; each record's own Key must match the key
      // it is stored under, which holds even for the empty key.
      for (const auto& [key, champion] : *champions) {
        EXPECT_EQ(champion.Key, key);
        keys.push_back(key);
      }
      EXPECT_EQ(keys, *c.wantKeys);
      continue;
    }
    // Failure cases must give an error that starts with the case's prefix and continues with some
    // detail.
    ASSERT_FALSE(champions.has_value());
    EXPECT_TRUE(champions.error().message.starts_with(c.error)) << champions.error().message;
    EXPECT_GT(champions.error().message.size(), c.error.size()) << "no detail";
  }
}

TEST_F(DataDragonClientTest, ChampionListBytesAreExactlyWhatWasServed) {
  // What a decoder would change or drop (odd spacing, an escape, raw UTF-8, a second
  // value after the first) comes back as sent.
  const std::string odd =
      "{ \"data\" : {\"A\":{\"key\":\"1\",\"name\":\"Kai\\u0027Sa \xc3\xa9\"}}}\r\n\t[2]";
  // The full fixture, so a large real body is also checked byte for byte.
  const std::string real = testutil::ReadFixture("static-data/champion-en_US-15.2.1.json");
  ASSERT_FALSE(real.empty());
  for (const std::string& body : {odd, real}) {
    auto fake = start({"--champions", writeFile("exact.json", body)});
    ASSERT_TRUE(fake->Ready());
    auto bytes = clientFor(*fake).GetChampionListBytes("15.2.1");
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
    // A plain == inside EXPECT_TRUE, so a mismatch does not print a body that may be many
    // megabytes long.
    EXPECT_TRUE(*bytes == body) << "the bytes differ from what was served";
    // The odd body still decodes: its second value "[2]" after the first is ignored.
    auto list = DecodeChampionList(*bytes);
    ASSERT_TRUE(list.has_value()) << list.error().message;
    EXPECT_FALSE(list->Data.empty());
  }
  // Decoding alone, with no service involved, still gives the parse prefix.
  auto broken = DecodeChampionList("<html>gone</html>");
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().message.starts_with(
      "Unable to parse champion list from GetChampionList response: "))
      << broken.error().message;
}

// The program decodes a list straight into champions; what it gets, errors and their
// texts included, is what the list decoded and then built into champions gives.
TEST(DecodeChampionMapTest, GivesWhatDecodingAndBuildingGive) {
  // A duplicated key "B", a number too large for a double, a version given as a number, a non-JSON
  // body and an empty body, next to the real fixture.
  const std::string bodies[] = {
      testutil::ReadFixture("static-data/champion-en_US-15.2.1.json"),
      R"({"version":"1","data":{"B":{"key":"1"},"A":{"key":"1","name":"A"},"B":{"key":"2"}}})",
      R"({"data":{"A":{"stats":{"hp":1e400}}}})",
      R"({"version":15})",
      "<html>gone</html>",
      "",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.substr(0, 80));
    auto list = DecodeChampionList(body);
    // The reference result: the two-step decoding path, with its error passed through unchanged.
    auto want = list ? models::BuildChampionList(*list)
                     : std::expected<models::ChampionList, Error>(std::unexpected(list.error()));
    auto got = DecodeChampionMap(body);
    ASSERT_EQ(got.has_value(), want.has_value());
    if (want) {
      // Compared with == inside EXPECT_TRUE, so a mismatch does not print the whole champion list.
      EXPECT_TRUE(*got == *want);
    } else {
      EXPECT_EQ(got.error().message, want.error().message);
    }
  }
}

TEST_F(DataDragonClientTest, SameKeyTwiceKeepsTheLaterOfTheTwo) {
  // Two members with the same key "1"; the later one, B, must be the one kept.
  auto fake =
      start({"--champions", writeFile("twice.json", R"({"data":{"A":{"key":"1","name":"First"},)"
                                                    R"("B":{"key":"1","name":"Second"}}})")});
  ASSERT_TRUE(fake->Ready());
  auto champions = clientFor(*fake).GetChampionMapByKey("1.0");
  ASSERT_TRUE(champions.has_value()) << champions.error().message;
  ASSERT_EQ(champions->size(), 1u);
  EXPECT_EQ(champions->at("1").Name, "Second");
}

TEST_F(DataDragonClientTest, VersionGoesIntoThePathUnchanged) {
  // Only version 9.9.9 is served from this file; any other version gets the fake's default list,
  // which is what the second request reads.
  auto fake = start({"--champions-for", "9.9.9=" + writeFile("v999.json", R"({"data":{}})")});
  ASSERT_TRUE(fake->Ready());
  DataDragonClient client = clientFor(*fake);
  auto own = client.GetUnformattedChampionList("9.9.9");
  ASSERT_TRUE(own.has_value()) << own.error().message;
  EXPECT_TRUE(own->Data.empty());
  auto other = client.GetUnformattedChampionList("15.2.1");
  ASSERT_TRUE(other.has_value()) << other.error().message;
  EXPECT_EQ(other->Version, "15.2.1");
  EXPECT_EQ(other->Type, "champion");
  EXPECT_EQ(other->Data.size(), 170u);
}

TEST_F(DataDragonClientTest, UntrustedCertificateFails) {
  // Started only to configure the fake and learn its address; its own authority is deliberately
  // left out of both cases.
  auto trusted = start();
  ASSERT_TRUE(trusted->Ready());
  // A second authority, which never signed the fake's certificate.
  fs::create_directories(dir / "other");
  // Certificates made in a separate directory, so the fake's own authority file is not
  // overwritten.
  auto other = testutil::MakeCertificates(dir / "other");
  ASSERT_TRUE(other.has_value()) << other.error().message;
  struct Case {
    std::string name;
    std::string caFile;
  };
  const Case cases[] = {
      {"another authority", other->CAFile.string()},
      {"the system trust store", ""},
  };
  // Both requests must fail at the transfer stage, shown by the "Unable to get …" prefixes rather
  // than the decoding ones.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HTTPSettings http;
    http.baseURL = trusted->url;
    http.caFile = c.caFile;
    DataDragonClient client(http);
    auto versions = client.GetVersions();
    ASSERT_FALSE(versions.has_value());
    EXPECT_TRUE(
        versions.error().message.starts_with("Unable to get version list from DataDragon: "))
        << versions.error().message;
    auto champions = client.GetChampionMapByKey("15.2.1");
    ASSERT_FALSE(champions.has_value());
    EXPECT_TRUE(
        champions.error().message.starts_with("Unable to get champion list from DataDragon: "))
        << champions.error().message;
  }
  // Nothing reached the service: the handshake failed first.
  EXPECT_EQ(requestLog(), "");
}

// Only https is spoken: a plain address, or a redirect to one, is refused before
// anything is sent there. A redirect to https is followed.
TEST_F(DataDragonClientTest, PlainHTTPIsRefusedAlsoAfterARedirect) {
  // A plain listener that never answers; Reached() reports whether anything connected to it. Port
  // 0 means it did not start listening.
  testutil::SilentListener plain;
  ASSERT_NE(plain.Port(), 0);
  const std::string plainURL = "http://127.0.0.1:" + std::to_string(plain.Port()) + "/";
  auto fake = start();
  ASSERT_TRUE(fake->Ready());
  // The address that the redirect errors name as the request's origin.
  const std::string versionsURL = fake->url + "api/versions.json";
  const std::string refused = "; only https is allowed";
  struct Case {
    std::string name;
    std::string baseURL;
    std::vector<std::string> options;
    std::string want;  // the whole error, or the first version
  };
  const Case cases[] = {
      {"a plain address",
       plainURL,
       {},
       "Unable to get version list from DataDragon: GET " + plainURL +
           "api/versions.json: only https is allowed"},
      {"moved permanently to a plain address",
       fake->url,
       {"--fail", "versions=redirect:301:" + plainURL + "api/versions.json"},
       "Unable to get version list from DataDragon: GET " + versionsURL + ": redirected to " +
           plainURL + "api/versions.json" + refused},
      {"found at a plain address",
       fake->url,
       {"--fail", "versions=redirect:302:" + plainURL + "v"},
       "Unable to get version list from DataDragon: GET " + versionsURL + ": redirected to " +
           plainURL + "v" + refused},
      {"found at https",
       fake->url,
       {"--champions-for", "7.7.7=" + writeFile("moved.json", R"(["7.7.7"])"), "--fail",
        "versions=redirect:302:" + fake->url + "cdn/7.7.7/data/en_US/champion.json"},
       "7.7.7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake is reconfigured for each case; the url and caFile from the first start are reused,
    // since the suite keeps a single fake.
    ASSERT_TRUE(start(c.options)->Ready());
    HTTPSettings http;
    http.baseURL = c.baseURL;
    http.caFile = fake->caFile;
    // Short enough that a request sent to the silent address fails soon.
    http.limits.versionList.totalTimeout = 5s;
    auto versions = DataDragonClient(http).GetVersions();
    // One string is compared for both outcomes: the first version on success, the whole error text
    // on failure.
    EXPECT_EQ(versions ? versions->front() : versions.error().message, c.want);
  }
  // Checked once after all cases: neither the plain address nor either plain redirect may have led
  // to a connection.
  EXPECT_FALSE(plain.Reached()) << "a request went to the plain address";
}

TEST_F(DataDragonClientTest, AnAnswerThatNeverComesHitsTheTotalTimeLimit) {
  auto fake = start({"--fail", "versions=hang"});
  ASSERT_TRUE(fake->Ready());
  HTTPSettings http;
  http.baseURL = fake->url;
  http.caFile = fake->caFile;
  // Far below the 10 s connect limit, so the error must come from the total time limit.
  http.limits.versionList.totalTimeout = 300ms;
  auto versions = DataDragonClient(http).GetVersions();
  ASSERT_FALSE(versions.has_value());
  // The total limit fired, not the connect limit (10 s).
  EXPECT_EQ(versions.error().message, "Unable to get version list from DataDragon: GET " +
                                          fake->url + "api/versions.json: no answer within 300 ms");
}

// Answers up to the limits are read; one byte more fails the request.
TEST_F(DataDragonClientTest, AnswersAreTakenUpToTheirLimits) {
  constexpr size_t mib = size_t{1} << 20;
  // Builds a body of exactly `size` bytes. For the version list at its limit, 2 bytes in front
  // plus (1 MiB − 4) x's plus 2 at the back gives exactly 1 MiB, and that single version is 1 MiB
  // − 4 long, as checked below.
  auto padded = [](std::string_view front, size_t size, std::string_view back) {
    return std::string(front) + std::string(size - front.size() - back.size(), 'x') +
           std::string(back);
  };
  const std::string versionsAtLimit =
      writeFile("versions-at-limit.json", padded("[\"", mib, "\"]"));
  // One byte over the 1 MiB version-list limit.
  const std::string versionsOver = writeFile("versions-over.json", padded("[\"", mib + 1, "\"]"));
  const std::string championsAtLimit =
      writeFile("champions-at-limit.json", padded(R"({"data":{},"pad":")", 32 * mib, "\"}"));
  const std::string championsOver =
      writeFile("champions-over.json", padded(R"({"data":{},"pad":")", 32 * mib + 1, "\"}"));

  auto fake = start({"--versions", versionsAtLimit, "--champions", championsAtLimit});
  ASSERT_TRUE(fake->Ready());
  DataDragonClient client = clientFor(*fake);
  auto versions = client.GetVersions();
  ASSERT_TRUE(versions.has_value()) << versions.error().message;
  EXPECT_EQ(versions->front().size(), mib - 4);
  auto champions = client.GetChampionMapByKey("1.0.0");
  ASSERT_TRUE(champions.has_value()) << champions.error().message;
  EXPECT_TRUE(champions->empty());

  // The fake and the client are both replaced; DataDragonClient can be moved but not copied.
  fake = start({"--versions", versionsOver, "--champions", championsOver});
  ASSERT_TRUE(fake->Ready());
  client = clientFor(*fake);
  versions = client.GetVersions();
  ASSERT_FALSE(versions.has_value());
  // The whole message is fixed: the prefix, the address and the transport's size text.
  EXPECT_EQ(versions.error().message, "Unable to get version list from DataDragon: GET " +
                                          fake->url +
                                          "api/versions.json: answer larger than 1 MiB");
  champions = client.GetChampionMapByKey("1.0.0");
  ASSERT_FALSE(champions.has_value());
  EXPECT_EQ(champions.error().message,
            "Unable to get champion list from DataDragon: GET " + fake->url +
                "cdn/1.0.0/data/en_US/champion.json: answer larger than 32 MiB");
}

using testutil::ScopedEnv;

TEST_F(DataDragonClientTest, NewDataDragonClientTakesAddressAndAuthorityFromTheEnvironment) {
  auto fake = start({"--versions-body", R"(["5.5.5"])"});
  ASSERT_TRUE(fake->Ready());
  struct Case {
    std::string name;
    std::string url;
  };
  const Case cases[] = {
      {"with the final slash", fake->url},
      {"without the final slash", fake->url.substr(0, fake->url.size() - 1)},
  };
  // The authority is set once for both cases; only the address changes.
  ScopedEnv ca("SSL_CERT_FILE", fake->caFile.c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without its final slash the address still works, because the constructor adds the "/".
    ScopedEnv url("LUMO_DATA_DRAGON_URL", c.url.c_str());
    auto version = NewDataDragonClient().GetMostRecentVersion();
    ASSERT_TRUE(version.has_value()) << version.error().message;
    EXPECT_EQ(*version, "5.5.5");
  }
  {
    // Without the test authority the fake's certificate is not trusted.
    ScopedEnv noCA("SSL_CERT_FILE", std::nullopt);
    ScopedEnv url("LUMO_DATA_DRAGON_URL", fake->url.c_str());
    // With SSL_CERT_FILE unset the system trust store is used, and it does not trust the fake's
    // authority.
    EXPECT_FALSE(NewDataDragonClient().GetMostRecentVersion().has_value());
  }
}

}  // namespace
}  // namespace lumo::datadragon
