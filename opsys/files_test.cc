#include "opsys/files.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "testutil/testutil.h"
#include "testutil/workdir.h"

namespace lumo::opsys {
namespace {

namespace fs = std::filesystem;

std::set<std::string> listTree(const fs::path& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    names.insert(fs::relative(e.path(), dir).generic_string());
  }
  return names;
}

// Runs each test in a fresh temporary directory made the working directory.
class FilesTest : public testutil::InTempDirTest {};

TEST_F(FilesTest, LeftoverTempFilesAreRemovedAndNothingElse) {
  const char* const files[] = {
      ".lumo-4242-0.tmp", ".lumo-7-12.tmp", ".lumo-.tmp",         "ahri.json",
      ".lumo.lock",       "lumo-1-0.tmp",   ".lumo-1-0.tmp.json", "static-data/.lumo-1-0.tmp"};
  fs::create_directory(dir / "static-data");
  fs::create_directory(dir / ".lumo-dir.tmp");
  for (const char* name : files) {
    std::ofstream(dir / name) << "text";
  }
  auto removed = RemoveLeftoverTempFiles();
  ASSERT_TRUE(removed.has_value()) << removed.error().message;
  EXPECT_EQ(listTree(dir),
            (std::set<std::string>{"ahri.json", ".lumo.lock", "lumo-1-0.tmp", ".lumo-1-0.tmp.json",
                                   "static-data", "static-data/.lumo-1-0.tmp", ".lumo-dir.tmp"}));
}

TEST_F(FilesTest, AWriteAfterTheCleanUpLeavesOnlyItsFile) {
  std::ofstream(dir / ".lumo-1-0.tmp") << "half a write";
  ASSERT_TRUE(RemoveLeftoverTempFiles().has_value());
  auto written = WriteFileAtomic("ahri.json", "{}");
  ASSERT_TRUE(written.has_value()) << written.error().message;
  EXPECT_EQ(listTree(dir), std::set<std::string>{"ahri.json"});
}

TEST_F(FilesTest, ALockHasOneHolderAtATime) {
  auto first = TryLockFile("x.lock");
  ASSERT_TRUE(first.has_value()) << first.error().message;
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ(listTree(dir), std::set<std::string>{"x.lock"});
  EXPECT_EQ(fs::file_size(dir / "x.lock"), 0u);

  auto second = TryLockFile("x.lock");
  ASSERT_TRUE(second.has_value()) << second.error().message;
  EXPECT_FALSE(second->has_value());

  // A moved lock is still held; only its destruction gives it up.
  std::optional<FileLock> moved(std::move(**first));
  first->reset();
  auto third = TryLockFile("x.lock");
  ASSERT_TRUE(third.has_value()) << third.error().message;
  EXPECT_FALSE(third->has_value());
  moved.reset();
  auto fourth = TryLockFile("x.lock");
  ASSERT_TRUE(fourth.has_value()) << fourth.error().message;
  EXPECT_TRUE(fourth->has_value());
}

TEST_F(FilesTest, ALockFileThatCannotBeOpenedIsAnError) {
  fs::create_directory(dir / "x.lock");
  auto lock = TryLockFile("x.lock");
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error().message.rfind("open x.lock: ", 0), 0u) << lock.error().message;
}

}  // namespace
}  // namespace lumo::opsys
