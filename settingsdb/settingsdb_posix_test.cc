#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "keybindings/keybindings.h"
#include "settingsdb/settingsdb.h"
#include "testutil/testutil.h"

namespace lumo::settingsdb {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Runs each test in a fresh working directory with a known umask, and gives back
// the old directory, umask and USERNAME afterwards.
class SettingsDBPosixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd = fs::current_path();
    oldMask = ::umask(022);
    auto made = testutil::NewTempDir();
    ASSERT_TRUE(made.has_value()) << made.error().message;
    tempDir.emplace(std::move(*made));
    dir = tempDir->Path();
    fs::current_path(dir);
  }

  void TearDown() override {
    fs::current_path(oldCwd);
    ::umask(oldMask);
    tempDir.reset();
  }

  fs::path oldCwd;
  mode_t oldMask = 0;
  testutil::ScopedEnv user{"USERNAME"};
  std::optional<testutil::TempDir> tempDir;
  fs::path dir;
};

TEST_F(SettingsDBPosixTest, NewEntriesAndDirectoriesGetTheirPermissions) {
  struct Case {
    mode_t mask;
    mode_t dirMode;
    mode_t fileMode;
  };
  const Case cases[] = {{022, 0755, 0644}, {002, 0755, 0644}, {077, 0700, 0600}, {0, 0755, 0644}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    fs::current_path(dir);
    fs::remove_all("C:");
    ::umask(c.mask);
    testutil::SetEnv("USERNAME", "ahri");
    std::ostringstream out;
    auto db = NewSettingsDB(opsys::OpSys(opsys::OpSysEnum_WINDOWS, "windows"), out);
    ASSERT_TRUE(db.has_value()) << db.error().message;
    ASSERT_TRUE(db->has_value());
    for (const char* made : {"C:", "C:/Users", "C:/Users/ahri", "C:/Users/ahri/Documents",
                             "C:/Users/ahri/Documents/LumoData"}) {
      SCOPED_TRACE(made);
      EXPECT_EQ(modeOf(dir / made), c.dirMode);
    }
    auto kb = keybindings::ReadKeyBindings(R"({"GameEvents":{"evtCastSpell1":"[q]"}})",
                                           json::Extent_WHOLE);
    ASSERT_TRUE(kb.has_value()) << kb.error().message;
    ASSERT_TRUE((*db)->PutKeyBindings("Ahri", *kb).has_value());
    EXPECT_EQ(modeOf("ahri.json"), c.fileMode);
  }
}

TEST_F(SettingsDBPosixTest, ExistingDirectoryKeepsItsPermissions) {
  testutil::SetEnv("USERNAME", "ahri");
  fs::create_directories("C:/Users/ahri/Documents/LumoData");
  ::chmod("C:/Users/ahri/Documents/LumoData", 0711);
  std::ostringstream out;
  auto db = NewSettingsDB(opsys::OpSys(opsys::OpSysEnum_WINDOWS, "windows"), out);
  ASSERT_TRUE(db.has_value()) << db.error().message;
  ASSERT_TRUE(db->has_value());
  EXPECT_EQ(modeOf(dir / "C:/Users/ahri/Documents/LumoData"), 0711u);
}

// The file size limit stops the temporary file's text part way, so the write fails
// after the temporary file was made and before its rename.
TEST_F(SettingsDBPosixTest, AWriteThatFailsBeforeItsRenameLeavesTheEntryAsItWas) {
  SettingsDB db(dir.string(), opsys::OpSys(opsys::OpSysEnum_WINDOWS, "windows"));
  auto first =
      keybindings::ReadKeyBindings(R"({"GameEvents":{"evtCastSpell1":"[q]"}})", json::Extent_WHOLE);
  auto second =
      keybindings::ReadKeyBindings(R"({"GameEvents":{"evtCastSpell1":"[w]"}})", json::Extent_WHOLE);
  ASSERT_TRUE(first.has_value() && second.has_value());
  ASSERT_TRUE(db.PutKeyBindings("Ahri", *first).has_value());
  auto readEntry = [] {
    std::ifstream in("ahri.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = readEntry();

  struct rlimit oldLimit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
  struct rlimit small = oldLimit;
  small.rlim_cur = 16;
  // Past the limit a write fails with EFBIG instead of ending the process.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto put = db.PutKeyBindings("Ahri", *second);
  ::setrlimit(RLIMIT_FSIZE, &oldLimit);
  std::signal(SIGXFSZ, oldHandler);

  ASSERT_FALSE(put.has_value());
  // The entry is named in the user's terms, never the temporary file.
  EXPECT_EQ(put.error().message, "Key bindings for \"Ahri\" not saved: File too large");
  EXPECT_EQ(readEntry(), before);
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  EXPECT_EQ(names, std::set<std::string>{"ahri.json"});
}

}  // namespace
}  // namespace lumo::settingsdb
