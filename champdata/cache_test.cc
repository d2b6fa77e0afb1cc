#include "champdata/cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testutil/deadline.h"
#include "testutil/fixtures.h"
#include "testutil/testutil.h"
#include "testutil/workdir.h"

namespace lumo::champdata {
namespace {

namespace fs = std::filesystem;

TEST(CompareVersionsTest, OrdersByNumericParts) {
  struct Case {
    std::string_view a, b;
    int want;
  };
  const Case cases[] = {
      {"15.2.1", "15.2.1", 0},
      {"15.10.1", "15.9.1", 1},  // numbers, not text
      {"9.24.1", "10.1.1", -1},  // a longer number is larger
      {"15.2.1", "15.2", 1},     // more parts after the same ones
      {"15.2.01", "15.2.1", 0},  // leading zeros do not count
      {"lolpatch_3.7", "lolpatch_3.6", 1},
      // A version with a part that is not a number is older than any of numbers alone.
      {"lolpatch_7.20", "0.1", -1},
      {"13.7.1", "lolpatch_3.7", 1},
      {"15.2.1-beta", "0.0.1", -1},
      {"99.1.x", "1.0", -1},
      {"15..1", "1.0", -1},  // an empty part is not a number
      {"15.2.1", "15.2.x", 1},
      {"1.a", "a.1", -1},  // both with text: a part of digits before text
      {"99999999999999999999999.1", "99999999999999999999998.9", 1},  // past 64 bits
      {"", "1", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + std::string(c.b));
    EXPECT_EQ(CompareVersions(c.a, c.b), c.want);
    EXPECT_EQ(CompareVersions(c.b, c.a), -c.want);
  }
}

TEST(CompareVersionsTest, CacheableVersions) {
  struct Case {
    std::string_view version;
    bool want;
  };
  const std::string tooLong(65, '1');
  const Case cases[] = {
      {"15.2.1", true},     {"lolpatch_3.7", true}, {"0.151.2-beta", true},
      {"", false},          {".hidden", false},     {"..", false},
      {"../15.2.1", false}, {"15/2", false},        {"15\\2", false},
      {"15.2.1 ", false},   {"15:2", false},        {std::string_view("1\0", 2), false},
      {tooLong, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(IsCacheableVersion(c.version), c.want);
  }
}

// Runs each test in a fresh working directory, as the program runs in its data directory.
class ChampionCacheTest : public testutil::InTempDirTest {
 protected:
  static void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  // The names in `dir` (files and folders), sorted.
  static std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
};

TEST_F(ChampionCacheTest, KeepsTheExactBytesOfTheThreeNewestVersions) {
  ChampionCache cache;
  auto none = cache.Versions();
  ASSERT_TRUE(none.has_value()) << none.error().message;
  EXPECT_TRUE(none->empty());
  auto missing = cache.Read("15.2.1");
  ASSERT_TRUE(missing.has_value()) << missing.error().message;
  EXPECT_FALSE(missing->has_value());

  const std::string real = testutil::ReadFixture("static-data/champion-en_US-15.2.1.json");
  ASSERT_FALSE(real.empty());
  struct Step {
    std::string version;
    std::string bytes;
    std::vector<std::string> want;  // the versions kept afterwards, newest first
  };
  const Step steps[] = {
      {"15.9.1", real, {"15.9.1"}},
      {"15.10.1", std::string("{\"data\":{}}\r\n\0x", 15), {"15.10.1", "15.9.1"}},
      {"14.24.1", "{}", {"15.10.1", "15.9.1", "14.24.1"}},
      {"15.11.1", "[1]", {"15.11.1", "15.10.1", "15.9.1"}},  // a fourth prunes the oldest
      // The version in use is kept, older than all others or not, with the two newest
      // others.
      {"13.1.1", "older", {"15.11.1", "15.10.1", "13.1.1"}},
      {"lolpatch_7.20", "text", {"15.11.1", "15.10.1", "lolpatch_7.20"}},
      {"15.9.1", "replaced", {"15.11.1", "15.10.1", "15.9.1"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.version);
    auto written = cache.Write(step.version, step.bytes);
    ASSERT_TRUE(written.has_value()) << written.error().message;
    auto versions = cache.Versions();
    ASSERT_TRUE(versions.has_value()) << versions.error().message;
    EXPECT_EQ(*versions, step.want);
  }
  auto bytes = cache.Read("15.10.1");
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
  ASSERT_TRUE(bytes->has_value());
  EXPECT_EQ(**bytes, std::string("{\"data\":{}}\r\n\0x", 15));
  EXPECT_EQ(testutil::ReadFile("static-data/champion-15.9.1.json"), "replaced");
  // Nothing at the top of the data directory ends in ".json", and no temporary file stays.
  EXPECT_EQ(names("."), std::vector<std::string>{"static-data"});
  EXPECT_EQ(names("static-data"),
            (std::vector<std::string>{"champion-15.10.1.json", "champion-15.11.1.json",
                                      "champion-15.9.1.json"}));
}

// The cache's folder is made as the data directory's own folders are: what the umask
// allows of 0755, never writable by group or others.
TEST_F(ChampionCacheTest, TheFolderIsMadeAsTheDataDirectorysFolders) {
  struct Case {
    mode_t mask;
    mode_t want;
  };
  const Case cases[] = {{022, 0755}, {002, 0755}, {0, 0755}, {077, 0700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    fs::remove_all("data");
    mode_t old = ::umask(c.mask);
    auto written = ChampionCache("data/static-data").Write("15.2.1", "{}");
    ::umask(old);
    ASSERT_TRUE(written.has_value()) << written.error().message;
    for (const char* folder : {"data", "data/static-data"}) {
      SCOPED_TRACE(folder);
      struct stat st;
      ASSERT_EQ(::stat(folder, &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.want);
    }
  }
}

TEST_F(ChampionCacheTest, OtherFilesInTheFolderAreLeftAlone) {
  ChampionCache cache;
  fs::create_directory("static-data");
  for (const char* name : {"notes.txt", "champion-.json", "champion-1.0.json.tmp",
                           "champion-.hidden.json", "champion-9 9.json"}) {
    writeFile(fs::path("static-data") / name, "x");
  }
  fs::create_directory("static-data/champion-99.0.json");  // a folder, not a list
  for (const char* version : {"1.0", "2.0", "3.0", "4.0"}) {
    auto written = cache.Write(version, "{}");
    ASSERT_TRUE(written.has_value()) << written.error().message;
  }
  auto versions = cache.Versions();
  ASSERT_TRUE(versions.has_value()) << versions.error().message;
  EXPECT_EQ(*versions, (std::vector<std::string>{"4.0", "3.0", "2.0"}));
  EXPECT_EQ(
      names("static-data"),
      (std::vector<std::string>{"champion-.hidden.json", "champion-.json", "champion-1.0.json.tmp",
                                "champion-2.0.json", "champion-3.0.json", "champion-4.0.json",
                                "champion-9 9.json", "champion-99.0.json", "notes.txt"}));
}

TEST_F(ChampionCacheTest, Failures) {
  ChampionCache cache;
  // A version that could lead out of the folder is never written, read or deleted.
  auto refused = cache.Write("../escape", "{}");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "version ../escape cannot name a file");
  EXPECT_FALSE(fs::exists("static-data"));
  EXPECT_FALSE(fs::exists("escape.json"));
  writeFile("champion-x.json", "{}");
  auto traversal = cache.Read("../champion-x");
  ASSERT_TRUE(traversal.has_value()) << traversal.error().message;
  EXPECT_FALSE(traversal->has_value());
  EXPECT_TRUE(cache.Remove("../champion-x").has_value());
  EXPECT_TRUE(fs::exists("champion-x.json"));

  // Deleting what is not there is no error.
  EXPECT_TRUE(cache.Remove("15.2.1").has_value());

  // A file bigger than any champion list is refused without being read.
  const std::uintmax_t maxListBytes = datadragon::Limits{}.championList.maxBody;
  fs::create_directory("static-data");
  writeFile("static-data/champion-15.2.1.json", "");
  fs::resize_file("static-data/champion-15.2.1.json", maxListBytes + 1);
  auto big = cache.Read("15.2.1");
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().message, "read static-data/champion-15.2.1.json: larger than 32 MiB");
  fs::resize_file("static-data/champion-15.2.1.json", maxListBytes);
  EXPECT_TRUE(cache.Read("15.2.1").has_value());

  // A list that cannot be written names its file and the system's reason.
  fs::create_directory("static-data/champion-17.1.1.json");
  fs::create_directory("static-data/champion-17.1.1.json/inside");
  auto unwritten = cache.Write("17.1.1", "{}");
  ASSERT_FALSE(unwritten.has_value());
  EXPECT_EQ(unwritten.error().message,
            "unable to write static-data/champion-17.1.1.json: Is a directory");

  // A file where the folder belongs: nothing can be written or listed.
  ChampionCache blocked("blocked");
  writeFile("blocked", "a file");
  auto made = blocked.Write("15.2.1", "{}");
  ASSERT_FALSE(made.has_value());
  EXPECT_TRUE(made.error().message.starts_with("unable to make blocked: ")) << made.error().message;
  auto listed = blocked.Versions();
  ASSERT_FALSE(listed.has_value());
  EXPECT_TRUE(listed.error().message.starts_with("unable to list blocked: "))
      << listed.error().message;
  EXPECT_EQ(testutil::ReadFile("blocked"), "a file");
}

// Only a regular file is read as a list: nothing under a list's name makes a read wait
// or read without end.
TEST_F(ChampionCacheTest, OnlyARegularFileIsReadAsAList) {
  ChampionCache cache;
  fs::create_directory("static-data");
  writeFile("static-data/elsewhere.json", "[1]");
  struct Case {
    std::string version;
    std::function<void(const std::string& fileName)> make;
    std::string want;  // the bytes, "none", or the error
  };
  const Case cases[] = {
      {"1.0", [](const std::string& f) { writeFile(f, "{}"); }, "{}"},
      {"2.0", [](const std::string& f) { fs::create_symlink("elsewhere.json", f); }, "[1]"},
      {"3.0", [](const std::string& f) { fs::create_symlink("nowhere.json", f); }, "none"},
      {"4.0", [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0); },
       "read static-data/champion-4.0.json: not a regular file"},
      {"5.0", [](const std::string& f) { fs::create_symlink("/dev/zero", f); },
       "read static-data/champion-5.0.json: not a regular file"},
      {"6.0", [](const std::string& f) { fs::create_directory(f); },
       "read static-data/champion-6.0.json: not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    c.make(cache.FileName(c.version));
    auto read = testutil::WithinDeadline(testutil::fileCallDeadline, [version = c.version] {
      return ChampionCache().Read(version);
    });
    ASSERT_TRUE(read.has_value()) << "the read did not return";
    std::string seen = !*read ? read->error().message : !read->value() ? "none" : **read.value();
    EXPECT_EQ(seen, c.want);
  }
  // Only the regular files (a link to one included) are listed as versions.
  auto versions = cache.Versions();
  ASSERT_TRUE(versions.has_value()) << versions.error().message;
  EXPECT_EQ(*versions, (std::vector<std::string>{"2.0", "1.0"}));
}

}  // namespace
}  // namespace lumo::champdata
