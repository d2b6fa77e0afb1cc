/*
 * Checks OpSys's platform answers and its name, the identity Native() reports for the platform the
 * test is built for, and the window title built from a version string.
 */
#include "opsys/opsys.h"

#include <gtest/gtest.h>

#include "opsys/title.h"

namespace lumo::opsys {
namespace {

TEST(OpSysTest, KindDecidesThePlatform) {
  struct Case {
    OpSysEnum kind;
    bool windows;
    bool mac;
  };
  // Kinds 3 and -1 are outside the named ones; like OpSysEnum_NONE, they are expected to be
  // neither Windows nor Mac.
  const Case cases[] = {{OpSysEnum_NONE, false, false},
                        {OpSysEnum_WINDOWS, true, false},
                        {OpSysEnum_MAC, false, true},
                        {static_cast<OpSysEnum>(3), false, false},
                        {static_cast<OpSysEnum>(-1), false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int64_t>(c.kind));
    OpSys o(c.kind, "x");
    EXPECT_EQ(o.IsWindows(), c.windows);
    EXPECT_EQ(o.IsMac(), c.mac);
  }
}

TEST(OpSysTest, NameIsGivenBackUnchanged) {
  EXPECT_EQ(OpSys(OpSysEnum_WINDOWS, "").String(), "");
  EXPECT_EQ(OpSys(OpSysEnum_WINDOWS, "Windows 11").String(), "Windows 11");
  // The name is not matched against the kind: a Mac kind named "windows" keeps that name.
  EXPECT_EQ(OpSys(OpSysEnum_MAC, "windows").String(), "windows");
  EXPECT_EQ(OpSys().String(), "");
  EXPECT_FALSE(OpSys().IsWindows());
}

TEST(OpSysTest, NativeIdentityOfThisBuild) {
  OpSys o = Native();
#ifdef __APPLE__
  EXPECT_TRUE(o.IsMac());
  EXPECT_EQ(o.String(), "darwin");
#else
  // Every build not for Apple is expected to report Windows.
  EXPECT_TRUE(o.IsWindows());
  EXPECT_FALSE(o.IsMac());
  EXPECT_EQ(o.String(), "windows");
#endif
}

TEST(TitleTest, NamesTheProgramAndItsVersionAsStamped) {
  EXPECT_EQ(WindowTitle("0.2.0+g1a2b3c4"), "Lumo 0.2.0+g1a2b3c4");
  EXPECT_EQ(WindowTitle("0.3.0+g1a2b3c4.dirty"), "Lumo 0.3.0+g1a2b3c4.dirty");
  EXPECT_EQ(WindowTitle(""), "Lumo ");
}

}  // namespace
}  // namespace lumo::opsys
