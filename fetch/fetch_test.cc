#include "fetch/fetch.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace lumo::fetch {
namespace {

// A local file stands in for an answer: libcurl hands its bytes to the same callback.
TEST(FetchTest, CollectsEveryByteOfTheBody) {
  auto dir = testutil::NewTempDir();
  ASSERT_TRUE(dir.has_value()) << dir.error().message;
  std::string content("first\0second\r\n", 14);
  content += std::string(300000, 'x');  // more than one callback's worth
  std::filesystem::path file = dir->Path() / "answer.json";
  std::ofstream(file, std::ios::binary) << content;

  ASSERT_TRUE(Start());
  Handle curl = NewHandle();
  ASSERT_NE(curl, nullptr);
  std::string body = "kept ";
  CollectBody(curl.get(), &body);
  std::string url = "file://" + file.string();
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  ASSERT_EQ(curl_easy_perform(curl.get()), CURLE_OK);
  EXPECT_EQ(body, "kept " + content);
}

}  // namespace
}  // namespace lumo::fetch
