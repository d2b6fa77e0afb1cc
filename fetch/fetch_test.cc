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

// Answers at, under and over the limit, kept and only counted.
TEST(FetchTest, BodyStopsPastItsLimit) {
  auto dir = testutil::NewTempDir();
  ASSERT_TRUE(dir.has_value()) << dir.error().message;
  ASSERT_TRUE(Start());
  struct Case {
    size_t size;
    size_t limit;
    bool keep;
    bool wantTooLarge;
  };
  const Case cases[] = {
      {0, 0, true, false},
      {1000, 1000, true, false},
      {1001, 1000, true, true},
      {300000, 299999, true, true},
      {300000, 1 << 20, true, false},
      {300000, 1000, false, true},
      {300000, 300000, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.size << " bytes, limit " << c.limit << ", keep " << c.keep);
    std::string content(c.size, 'x');
    std::filesystem::path file = dir->Path() / "answer.json";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    Handle curl = NewHandle();
    ASSERT_NE(curl, nullptr);
    Body body;
    body.limit = c.limit;
    body.keep = c.keep;
    CollectBody(curl.get(), &body);
    std::string url = "file://" + file.string();
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    CURLcode code = curl_easy_perform(curl.get());
    EXPECT_EQ(body.tooLarge, c.wantTooLarge);
    EXPECT_FALSE(body.outOfMemory);
    EXPECT_LE(body.received, c.limit);
    if (c.wantTooLarge) {
      EXPECT_EQ(code, CURLE_WRITE_ERROR);
      continue;
    }
    EXPECT_EQ(code, CURLE_OK);
    EXPECT_EQ(body.received, c.size);
    EXPECT_EQ(body.text, c.keep ? content : "");
  }
}

}  // namespace
}  // namespace lumo::fetch
