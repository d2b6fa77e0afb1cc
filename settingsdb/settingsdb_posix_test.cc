#include <sys/stat.h>

#include <filesystem>
#include <optional>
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
    for (const char* made : {"C:", "C:/Users", "C:/Users/ahri", "C:/Users/ahri/Documents",
                             "C:/Users/ahri/Documents/LumoData"}) {
      SCOPED_TRACE(made);
      EXPECT_EQ(modeOf(dir / made), c.dirMode);
    }
    auto kb = keybindings::ReadKeyBindings(R"({"GameEvents":{"evtCastSpell1":"[q]"}})",
                                           json::Extent_WHOLE);
    ASSERT_TRUE(kb.has_value()) << kb.error().message;
    ASSERT_TRUE(db->PutKeyBindings("Ahri", *kb).has_value());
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
  EXPECT_EQ(modeOf(dir / "C:/Users/ahri/Documents/LumoData"), 0711u);
}

}  // namespace
}  // namespace lumo::settingsdb
