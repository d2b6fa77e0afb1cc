#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
// after the temporary file was made and before its rename. The earlier text, shorter,
// is kept first.
TEST_F(SettingsDBPosixTest, AWriteThatFailsBeforeItsRenameLeavesTheEntryAsItWas) {
  SettingsDB db(dir.string(), opsys::OpSys(opsys::OpSysEnum_WINDOWS, "windows"));
  auto first =
      keybindings::ReadKeyBindings(R"({"GameEvents":{"evtCastSpell1":"[q]"}})", json::Extent_WHOLE);
  auto second = keybindings::ReadKeyBindings(
      R"({"GameEvents":{"evtCastSpell1":"[w]","evtCastSpell2":"[e]"}})", json::Extent_WHOLE);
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
  small.rlim_cur = before.size();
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
  // The new text is written before anything changes: nothing was kept either.
  EXPECT_EQ(names, (std::set<std::string>{"ahri.json"}));
}

// A process ended in the middle of a change (here by the file size limit, whose signal
// ends it in the middle of a write) leaves the entry and its kept text each whole, and
// never loses the text the entry had before the change: every text is written before
// either file changes, so here nothing changed at all.
TEST_F(SettingsDBPosixTest, AProcessEndedInTheMiddleOfAChangeLeavesBothWhole) {
  SettingsDB db(dir.string(), opsys::OpSys(opsys::OpSysEnum_WINDOWS, "windows"));
  auto shortKb =
      keybindings::ReadKeyBindings(R"({"GameEvents":{"evtCastSpell1":"[q]"}})", json::Extent_WHOLE);
  auto longKb = keybindings::ReadKeyBindings(
      R"({"GameEvents":{"evtCastSpell1":"[Shift][q]","evtCastSpell2":"[Shift][w]",)"
      R"("evtCastSpell3":"[Shift][e]","evtCastSpell4":"[Shift][r]"}})",
      json::Extent_WHOLE);
  ASSERT_TRUE(shortKb.has_value() && longKb.has_value());
  const std::string shortText = keybindings::WriteKeyBindings(*shortKb);
  const std::string longText = keybindings::WriteKeyBindings(*longKb);
  // Every write of the short text fits under the limit; every write of the long one
  // ends the process part way.
  const rlim_t limit = shortText.size();
  ASSERT_GT(longText.size(), limit);

  enum Op { PUT_SHORT, PUT_LONG, DELETE, UNDO };
  struct Case {
    std::string what;
    std::string entry;
    std::optional<std::string> kept;
    Op op;
    std::optional<std::string> wantEntry;
    std::optional<std::string> wantKept;
  };
  const Case cases[] = {
      {"ended while keeping the earlier text of a save", longText, std::nullopt, PUT_SHORT,
       longText, std::nullopt},
      {"ended while saving", shortText, std::nullopt, PUT_LONG, shortText, std::nullopt},
      {"ended while keeping the text of a delete", longText, shortText, DELETE, longText,
       shortText},
      {"ended while putting the kept text back", shortText, longText, UNDO, shortText, longText},
      {"ended while keeping the replaced text of an undo", longText, shortText, UNDO, longText,
       shortText},
  };
  auto fileText = [](const char* name) -> std::optional<std::string> {
    std::ifstream in(name, std::ios::binary);
    if (!in) {
      return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("history");
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
      fs::remove(e.path());
    }
    std::ofstream("ahri.json", std::ios::binary) << c.entry;
    if (c.kept) {
      fs::create_directory("history");
      std::ofstream("history/ahri.json", std::ios::binary) << *c.kept;
    }
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      struct rlimit noCore = {0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      struct rlimit small = {limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &small);
      std::signal(SIGXFSZ, SIG_DFL);
      switch (c.op) {
        case PUT_SHORT:
          (void)db.PutKeyBindings("Ahri", *shortKb);
          break;
        case PUT_LONG:
          (void)db.PutKeyBindings("Ahri", *longKb);
          break;
        case DELETE:
          (void)db.DeleteKeyBindings("Ahri");
          break;
        case UNDO:
          (void)db.UndoKeyBindings("Ahri");
          break;
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the change ran to its end: " << status;
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(fileText("ahri.json"), c.wantEntry);
    EXPECT_EQ(fileText("history/ahri.json"), c.wantKept);
  }
}

}  // namespace
}  // namespace lumo::settingsdb
