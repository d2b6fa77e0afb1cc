#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "opsys/environment.h"

namespace lumo::opsys {
namespace {

// A variable that nothing else in the process uses; removed again after each test.
constexpr char variable[] = "LUMO_ENVIRONMENT_TEST_VARIABLE";

class EnvironmentTest : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv(variable); }
};

TEST_F(EnvironmentTest, GivesTheValueOrEmptyText) {
  struct Case {
    const char* value;  // nullptr: not set
    std::string want;
  };
  const Case cases[] = {
      {nullptr, ""},
      {"", ""},
      {"Jos\xC3\xA9 M\xC3\xBCller", "Jos\xC3\xA9 M\xC3\xBCller"},
      {"a=b;c d", "a=b;c d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    if (c.value == nullptr) {
      ASSERT_EQ(unsetenv(variable), 0);
    } else {
      ASSERT_EQ(setenv(variable, c.value, 1), 0);
    }
    EXPECT_EQ(EnvironmentVariable(variable), c.want);
  }
}

}  // namespace
}  // namespace lumo::opsys
