/*
 * Tests UpdateChampionData against one fake static-data service started for the whole suite, with
 * each test running in a fresh temporary data directory that is also the working directory. The
 * fixture's serve reconfigures the fake for each scenario and points its request log at a new
 * file, so requested() reports only the paths asked for since then. Tests plant cache files
 * directly under static-data, run update(), and then check the returned map, what data holds, what
 * was said on out and which cache files are left. The fixture's notices and out last for a whole
 * test, so the "said once" rules can be checked across several updates.
 */
#include "champdata/update.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testutil/capture.h"
#include "testutil/deadline.h"
#include "testutil/fakedatadragon.h"
#include "testutil/fixtures.h"
#include "testutil/testutil.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace lumo::champdata {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Neither list has a "version" member, so each passes only as a download; planted in the cache, it
// is deleted as not reading well.
const std::string ahriList = R"({"data":{"Ahri":{"key":"103","name":"Ahri"}}})";
const std::string kaisaList =
    "{ \"data\": {\"Kaisa\": {\"key\": \"145\", \"name\": \"Kai'Sa\"}}}\n";
// The same lists as they are cached: each says which version it is.
std::string ahriListOf(const std::string& version) {
  // Gives a list that names its own version: ahriListOf("15.1.1") reads well as
  // champion-15.1.1.json, but written as champion-16.1.1.json it is deleted.
  return R"({"version":")" + version + R"(","data":{"Ahri":{"key":"103","name":"Ahri"}}})";
}
std::string kaisaListOf(const std::string& version) {
  return "{\"version\": \"" + version +
         "\", \"data\": {\"Kaisa\": {\"key\": \"145\", \"name\": \"Kai'Sa\"}}}\n";
}
// These are the formats of update.cc without their trailing %s, so a message can be checked with
// starts_with and its cause taken with substr.
const std::string versionFailure = "unable to get most recent datadragon version: ";
const std::string championFailure = "unable to get champion map by key: ";

// The exact outage notice expected on out for a given cause.
std::string unavailable(const std::string& cause) {
  return "Champion data is unavailable (" + cause +
         "). Champion select is not handled until it can be downloaded.\n";
}

// The first name in a map, or "" for none.
std::string firstName(const std::shared_ptr<const datadragon::models::ChampionMap>& championMap) {
  // A null pointer also gives "", so the result of data.Get() can be passed even when it holds
  // nothing.
  return championMap && !championMap->empty() ? championMap->begin()->second.Name : "";
}

// One fake static-data service for the suite; each test runs in a fresh working
// directory (the data directory) and logs its requests to a file of its own.
class UpdateChampionDataTest : public testing::Test {
 protected:
  // The suite folder holds the request logs and the body files, and it outlives each test's data
  // directory.
  static void SetUpTestSuite() {
    auto made = testutil::NewTempDir();
    ASSERT_TRUE(made.has_value()) << made.error().message;
    suiteDir.emplace(std::move(*made));
    auto started = testutil::StartFakeDataDragon();
    ASSERT_TRUE(started.has_value()) << started.error().message;
    fake.emplace(std::move(*started));
  }

  static void TearDownTestSuite() {
    // The fake is reset before suiteDir, so it is stopped while the folder of its logs still
    // exists.
    fake.reset();
    suiteDir.reset();
  }

  void SetUp() override {
    // Keeps the client's requests to the local fake off any proxy set in the environment; reset in
    // TearDown.
    noProxy.emplace("NO_PROXY", "127.0.0.1");
    // TearDown returns here before dataDir is reset, so the temporary folder is no longer the
    // working directory when it is removed.
    oldCwd = fs::current_path();
    auto made = testutil::NewTempDir();
    ASSERT_TRUE(made.has_value()) << made.error().message;
    dataDir.emplace(std::move(*made));
    fs::current_path(dataDir->Path());
  }

  void TearDown() override {
    fs::current_path(oldCwd);
    dataDir.reset();
    noProxy.reset();
  }

  // Sets the fake up anew with `options`; its requests from now on go to a new log.
  void serve(std::vector<std::string> options) {
    ASSERT_TRUE(fake.has_value());
    // Each call gets its own log, for example requests-3.log, and --log is put before the
    // scenario's options.
    logFile = suiteDir->Path() / ("requests-" + std::to_string(++logs) + ".log");
    options.insert(options.begin(), {"--log", logFile.string()});
    auto configured = fake->Configure(options);
    ASSERT_TRUE(configured.has_value()) << configured.error().message;
  }

  // A file of the suite holding `text`, for the fake's options that take one.
  static std::string suiteFile(const std::string& text) {
    // Each body gets a file of its own, written in binary mode so the fake serves exactly these
    // bytes.
    fs::path path = suiteDir->Path() / ("body-" + std::to_string(++bodies) + ".json");
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  // The paths the fake was asked for since the last serve.
  std::vector<std::string> requested() const {
    std::vector<std::string> paths;
    std::istringstream lines(testutil::ReadFile(logFile));
    const std::string key = R"("path": ")";
    for (std::string line; std::getline(lines, line);) {
      // A log line holding "path": "/api/versions.json" gives /api/versions.json; lines without
      // the key are skipped.
      size_t at = line.find(key);
      if (at != std::string::npos) {
        at += key.size();
        paths.push_back(line.substr(at, line.find('"', at) - at));
      }
    }
    return paths;
  }

  datadragon::DataDragonClient client() const {
    datadragon::HTTPSettings http;
    http.baseURL = fake->URL();
    http.caFile = fake->CAFile();
    // Short limits on both kinds of request make the "hang" cases end in a failure quickly instead
    // of stalling the test.
    for (fetch::Limits* limits : {&http.limits.versionList, &http.limits.championList}) {
      limits->connectTimeout = 1s;
      limits->totalTimeout = 500ms;
    }
    return datadragon::DataDragonClient(http);
  }

  static void putCached(const std::string& version, const std::string& bytes) {
    fs::create_directories("static-data");
    // Writes past ChampionCache, so lists that do not read well can be planted under any version's
    // name.
    std::ofstream("static-data/champion-" + version + ".json", std::ios::binary) << bytes;
  }

  // Runs one update with the suite's fake.
  std::expected<std::shared_ptr<const datadragon::models::ChampionMap>, Error> update() {
    // Uses the fixture's cache, data, notices and out, so their state carries from one call to the
    // next within a test.
    return UpdateChampionData(client(), cache, data, notices, out);
  }

  static inline std::optional<testutil::TempDir> suiteDir;
  static inline std::optional<testutil::FakeDataDragon> fake;
  static inline int logs = 0;
  static inline int bodies = 0;
  std::optional<testutil::ScopedEnv> noProxy;
  fs::path oldCwd;
  std::optional<testutil::TempDir> dataDir;
  fs::path logFile;

  ChampionCache cache;
  ChampionData data;
  Notices notices;
  std::ostringstream out;
};

TEST_F(UpdateChampionDataTest, DownloadsOnceThenUsesTheCachedBytes) {
  const std::string real = testutil::ReadFixture("static-data/champion-en_US-15.2.1.json");
  ASSERT_FALSE(real.empty());
  serve({"--versions-body", R"(["15.2.1","15.1.1"])"});
  auto first = update();
  ASSERT_TRUE(first.has_value()) << first.error().message;
  ASSERT_NE(*first, nullptr);
  // The first run downloads the real fixture list; 170 is its count of champions.
  EXPECT_EQ((*first)->size(), 170u);
  EXPECT_EQ((*first)->at("103").Name, "Ahri");
  EXPECT_EQ(data.Get(), *first);
  EXPECT_EQ(requested(), (std::vector<std::string>{"/api/versions.json",
                                                   "/cdn/15.2.1/data/en_US/champion.json"}));
  // Byte equality shows that the cache holds the served bytes as they came, not a re-encoding.
  EXPECT_TRUE(testutil::ReadFile("static-data/champion-15.2.1.json") == real)
      << "the cache does not hold the exact bytes served";
  // The update creates nothing in the data directory but static-data.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator("."), fs::directory_iterator()),
            std::vector<fs::path>{"./static-data"});

  // The same newest version again: the version list only.
  serve({"--versions-body", R"(["15.2.1","15.1.1"])", "--champions-body", "changed"});
  // "changed" would not decode as a list, so this success shows that the cached bytes were used.
  auto second = update();
  ASSERT_TRUE(second.has_value()) << second.error().message;
  EXPECT_EQ(**second, **first);
  EXPECT_EQ(data.Get(), *second);
  EXPECT_EQ(requested(), std::vector<std::string>{"/api/versions.json"});

  // A newer version is downloaded and cached beside the older one.
  serve({"--versions-body", R"(["15.3.1"])", "--champions-body", kaisaList});
  auto third = update();
  ASSERT_TRUE(third.has_value()) << third.error().message;
  // The new version is downloaded and cached while the list of 15.2.1 stays.
  EXPECT_EQ(firstName(*third), "Kai'Sa");
  EXPECT_EQ(testutil::ReadFile("static-data/champion-15.3.1.json"), kaisaList);
  EXPECT_TRUE(fs::exists("static-data/champion-15.2.1.json"));
  EXPECT_EQ(out.str(), "");
  // Successful updates say nothing and set neither notice.
  EXPECT_FALSE(notices.notUpdatedSaid || notices.unavailableSaid);
}

TEST_F(UpdateChampionDataTest, FailuresFallBackToTheNewestCachedListThatReadsWell) {
  struct Case {
    std::string name;
    std::vector<std::string> options;
    std::string cause;  // the start of the failure's text in the line
  };
  const std::string list = "Unable to get champion list from DataDragon: ";
  const std::string parse = "Unable to parse champion list from GetChampionList response: ";
  const Case cases[] = {
      {"service down", {"--down"}, "Unable to get version list from DataDragon: "},
      {"versions connection closed",
       {"--fail", "versions=close"},
       "Unable to get version list from DataDragon: "},
      {"versions error page",
       {"--fail", "versions=status:503"},
       "Unable to decode versions from DataDragon response: "},
      {"no versions", {"--versions-body", "[]"}, "No versions found"},
      {"versions time limit",
       {"--fail", "versions=hang"},
       "Unable to get version list from DataDragon: "},
      {"champion list connection closed", {"--fail", "champions=close"}, list},
      {"champion list error page", {"--fail", "champions=status:500"}, parse},
      {"champion list not JSON", {"--champions-body", "<html>"}, parse},
      {"champion list without champions",
       {"--champions-body", R"({"type":"champion","data":{}})"},
       "the champion list of version 16.1.1 holds no champions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty cache and then plants five lists, of which only 15.1.1 and
    // 14.1.1 read well.
    fs::remove_all("static-data");
    putCached("15.1.1", ahriListOf("15.1.1"));
    putCached("15.2.1", "{\"data\": {\"Kaisa\": ");  // cut short: deleted and passed over
    putCached("15.3.1", kaisaListOf("16.1.1"));      // another version: deleted, passed over
    putCached("15.4.1", ahriList);                   // no version: deleted and passed over
    // Reads well but is older, so the update is expected to use 15.1.1 and leave this file in
    // place.
    putCached("14.1.1", kaisaListOf("14.1.1"));
    // Resetting data, notices and out makes each case behave like a new run of the program.
    data.Set(nullptr);
    notices = Notices{};
    out.str("");
    // The versions body comes first, so cases that break only the champion list still have 16.1.1
    // to ask for.
    std::vector<std::string> options = {"--versions-body", R"(["16.1.1"])"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    serve(options);

    auto got = update();
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(firstName(*got), "Ahri");
    EXPECT_EQ(data.Get(), *got);
    std::string line = out.str();
    EXPECT_TRUE(line.starts_with("Champion data could not be updated (" + c.cause)) << line;
    EXPECT_TRUE(line.ends_with("). Using the champion list of version 15.1.1.\n")) << line;
    // A single newline shows that the cause reached out on one line.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_FALSE(fs::exists("static-data/champion-15.2.1.json"));
    EXPECT_FALSE(fs::exists("static-data/champion-15.3.1.json"));
    EXPECT_FALSE(fs::exists("static-data/champion-15.4.1.json"));
    // A downloaded list that does not read well must never reach the cache.
    EXPECT_FALSE(fs::exists("static-data/champion-16.1.1.json")) << "a bad list was cached";
    EXPECT_TRUE(fs::exists("static-data/champion-14.1.1.json"));

    // Said once per run of the program.
    auto again = update();
    ASSERT_TRUE(again.has_value()) << again.error().message;
    // notUpdatedSaid is now set, so the second fallback succeeds without adding a line.
    EXPECT_EQ(out.str(), line);
  }
}

TEST_F(UpdateChampionDataTest, NoUsableListIsAnOutageSaidOnce) {
  putCached("15.1.1", "");  // empty: deleted
  serve({"--down"});
  auto first = update();
  ASSERT_FALSE(first.has_value());
  // The cause is what follows the format's prefix; the later notices are expected to carry the
  // same text.
  std::string cause = first.error().message.substr(versionFailure.size());
  EXPECT_TRUE(first.error().message.starts_with(versionFailure +
                                                "Unable to get version list from DataDragon: "))
      << first.error().message;
  EXPECT_EQ(out.str(), unavailable(cause));
  EXPECT_EQ(data.Get(), nullptr);
  EXPECT_FALSE(fs::exists("static-data/champion-15.1.1.json"));

  // Still out, now failing on the champion list: not said again.
  serve({"--versions-body", R"(["15.2.1"])", "--fail", "champions=close"});
  auto second = update();
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(second.error().message.starts_with(championFailure +
                                                 "Unable to get champion list from DataDragon: "))
      << second.error().message;
  // unavailableSaid stays set while no list can be had, so a different failure adds no line.
  EXPECT_EQ(out.str(), unavailable(cause));

  // Back: the outage is over, and nothing is said.
  serve({"--versions-body", R"(["15.2.1"])", "--champions-body", ahriList});
  auto back = update();
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(firstName(data.Get()), "Ahri");
  // Success clears unavailableSaid without saying anything, which ends the outage.
  EXPECT_EQ(out.str(), unavailable(cause));

  // A second outage, with the cache gone, is said again.
  fs::remove_all("static-data");
  serve({"--down"});
  ASSERT_FALSE(update().has_value());
  // With the cache gone the service's failure is again an outage, and the cleared flag lets it be
  // said a second time.
  EXPECT_EQ(out.str(), unavailable(cause) + unavailable(cause));
  // A failed update leaves the map of the last success in data.
  EXPECT_EQ(firstName(data.Get()), "Ahri") << "the holder keeps what it had";
}

TEST_F(UpdateChampionDataTest, ACacheThatCannotBeWrittenDoesNotStopTheUpdate) {
  // A plain file where the cache folder belongs makes the cache write fail.
  std::ofstream("static-data") << "a file where the folder belongs";
  serve({"--versions-body", R"(["15.2.1"])", "--champions-body", ahriList});
  auto got = update();
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(firstName(*got), "Ahri");
  // The failed write is logged, not said on out, and the update still returns the downloaded map.
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(testutil::ReadFile("static-data"), "a file where the folder belongs");
}

// A cached list of the newest version that is not what it seems is deleted and the
// list downloaded in its place, without waiting on a FIFO or reading a device.
TEST_F(UpdateChampionDataTest, ACachedListThatIsNotWhatItSeemsIsReplacedByADownload) {
  struct Case {
    std::string what;
    std::function<void()> make;  // makes the cached list of 16.1.1
  };
  const std::string file = "static-data/champion-16.1.1.json";
  const Case cases[] = {
      {"a list of another version", [] { putCached("16.1.1", ahriListOf("15.1.1")); }},
      {"a list without a version", [] { putCached("16.1.1", ahriList); }},
      {"a folder", [file] { fs::create_directories(file); }},
#ifndef _WIN32
      {"a FIFO", [file] { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); }},
      {"a link to a device", [file] { fs::create_symlink("/dev/zero", file); }},
#endif
  };
  serve({"--versions-body", R"(["16.1.1"])", "--champions-body", kaisaList});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("static-data");
    fs::create_directories("static-data");
    c.make();
    // Runs the update under a time limit, so a read that blocks on the FIFO fails the test instead
    // of hanging it; the client is copied into the lambda, and the lambda has its own cache and
    // state.
    auto got = testutil::WithinDeadline(testutil::fileCallDeadline, [dataDragon = client()] {
      ChampionCache cache;
      ChampionData data;
      Notices notices;
      std::ostringstream out;
      auto championMap = UpdateChampionData(dataDragon, cache, data, notices, out);
      return std::make_pair(championMap ? firstName(*championMap) : championMap.error().message,
                            out.str());
    });
    ASSERT_TRUE(got.has_value()) << "the update did not return";
    EXPECT_EQ(*got, std::make_pair(std::string("Kai'Sa"), std::string()));
    // symlink_status does not follow links, so this checks that a plain file replaced the folder,
    // the FIFO or the link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(testutil::ReadFile(file), kaisaList);
  }
  // A list that says what its file says is used as it is.
  putCached("16.1.1", ahriListOf("16.1.1"));
  auto cached = update();
  ASSERT_TRUE(cached.has_value()) << cached.error().message;
  EXPECT_EQ(firstName(*cached), "Ahri");
}

TEST_F(UpdateChampionDataTest, ControlCharactersFromOutsideAreEscaped) {
  putCached("15.1.1", ahriListOf("15.1.1"));
  // The version goes into the request's address and into the error texts.
  serve({"--versions-body", R"(["16\u001b[2J\r\u0085"])", "--champions-body", "{}"});
  auto got = update();
  ASSERT_TRUE(got.has_value()) << got.error().message;
  std::string line = out.str();
  EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
  EXPECT_EQ(line.find('\r'), std::string::npos) << line;
  EXPECT_EQ(line.find("\xc2\x85"), std::string::npos) << line;
  EXPECT_NE(line.find("\\x1b"), std::string::npos) << line;
  // A single newline shows that the carriage return and U+0085 did not break the notice into more
  // lines.
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
}

// A reason longer than any single value is told whole: only the values inside it are
// cut.
TEST_F(UpdateChampionDataTest, ALongReasonIsToldWhole) {
  const std::string list =
      R"({"version":"16.1.1","data":{")" + std::string(300, 'K') + R"(":{"key":"103","name":]}}})";
  auto decoded = datadragon::DecodeChampionList(list);
  ASSERT_FALSE(decoded.has_value());
  const std::string reason = decoded.error().message;
  ASSERT_GT(reason.size(), 300u);
  // The key is cut inside the reason, which goes on after it.
  ASSERT_NE(reason.find(std::string(200, 'K') + "....name: "), std::string::npos) << reason;
  struct Case {
    std::string what;
    std::function<void()> make;  // the cache before the update
    bool served;                 // whether the service gives the long-reason list
    std::string wantOut;
    std::string wantLog;  // a log line, without its stamp; empty for none
  };
  const Case cases[] = {
      {"a download that fails, with a cached list",
       [] { putCached("15.1.1", ahriListOf("15.1.1")); }, true,
       "Champion data could not be updated (" + reason +
           "). Using the champion list of version 15.1.1.\n",
       championFailure + reason},
      {"a download that fails, without a cached list", [] {}, true, unavailable(reason), ""},
      {"a cached list that fails", [list] { putCached("16.1.1", list); }, false, "",
       "deleting the cached champion list of version 16.1.1: " + reason},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("static-data");
    c.make();
    // When served is false the fake serves kaisaList, so the third case deletes its bad cached
    // list, downloads a good one and says nothing on out.
    serve({"--versions-body", R"(["16.1.1"])", "--champions",
           suiteFile(c.served ? list : kaisaList)});
    ChampionData fresh;
    Notices noneSaid;
    std::ostringstream said;
    // Standard error is captured because the cases expect the log lines there.
    testing::internal::CaptureStderr();
    auto got = UpdateChampionData(client(), cache, fresh, noneSaid, said);
    std::string log = testutil::CapturedStderr();
    EXPECT_EQ(said.str(), c.wantOut);
    if (!c.wantLog.empty()) {
      // The leading space skips the line's stamp, and the newline ends the match at the end of the
      // reason.
      EXPECT_NE(log.find(" " + c.wantLog + "\n"), std::string::npos) << log;
    }
    // Only the case without a cached list fails, and its error carries the reason whole after the
    // champion format.
    if (!got) {
      EXPECT_EQ(got.error().message, championFailure + reason);
    }
  }
}

}  // namespace
}  // namespace lumo::champdata
