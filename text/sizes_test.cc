#include "text/sizes.h"

#include <string_view>
#include <utility>

#include <gtest/gtest.h>

namespace lumo::text {
namespace {

TEST(SizeTextTest, WholeUnitsOrBytes) {
  const std::pair<std::size_t, std::string_view> cases[] = {{8 << 20, "8 MiB"},
                                                            {1 << 20, "1 MiB"},
                                                            {4096, "4 KiB"},
                                                            {1000, "1000 bytes"},
                                                            {(1 << 20) + 1, "1048577 bytes"},
                                                            {0, "0 bytes"}};
  for (const auto& [bytes, want] : cases) {
    EXPECT_EQ(SizeText(bytes), want);
  }
}

}  // namespace
}  // namespace lumo::text
