#include "opsys/files.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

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

}  // namespace
}  // namespace lumo::opsys
