// A test fixture for code that works in the process's working directory.
#pragma once

#include <filesystem>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace lumo::testutil {

// Runs each test in a fresh temporary directory made the working directory (`dir`,
// its canonical path), and gives the old working directory back afterwards.
class InTempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd = std::filesystem::current_path();
    auto made = NewTempDir();
    ASSERT_TRUE(made.has_value()) << made.error().message;
    tempDir.emplace(std::move(*made));
    dir = std::filesystem::canonical(tempDir->Path());
    std::filesystem::current_path(dir);
  }

  void TearDown() override {
    std::filesystem::current_path(oldCwd);
    tempDir.reset();
  }

  std::filesystem::path oldCwd;
  std::optional<TempDir> tempDir;
  std::filesystem::path dir;
};

}  // namespace lumo::testutil
