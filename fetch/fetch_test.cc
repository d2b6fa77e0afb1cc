#include "fetch/fetch.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "testutil/listener.h"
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
  Body body;
  body.text = "kept ";
  CollectBody(curl.get(), &body);
  std::string url = "file://" + file.string();
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  ASSERT_EQ(curl_easy_perform(curl.get()), CURLE_OK);
  EXPECT_EQ(body.text, "kept " + content);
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

enum Policy : int { Policy_LOCAL_CLIENT, Policy_STATIC_DATA };

// Runs one GET of `url` under `policy` and `limits` and gives back its failure text, or
// "ok". A guard stops a transfer that is still running after half a minute, so that a
// limit libcurl was not given fails the case instead of hanging it.
std::string getOnce(Policy policy, const std::string& url, const Limits& limits) {
  Handle curl = NewHandle();
  if (!curl) {
    return noHandleText;
  }
  Body body;
  body.limit = limits.maxBody;
  CollectBody(curl.get(), &body);
  char errorBuffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorBuffer);
  if (policy == Policy_LOCAL_CLIENT) {
    SetLocalClientOptions(curl.get(), limits);
  } else {
    SetStaticDataOptions(curl.get(), limits, "");
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  curl_xferinfo_callback guard = [](void* end, curl_off_t, curl_off_t, curl_off_t,
                                    curl_off_t) -> int {
    return std::chrono::steady_clock::now() > *static_cast<decltype(deadline)*>(end) ? 1 : 0;
  };
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, guard);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &deadline);
  curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
  CURLcode code = curl_easy_perform(curl.get());
  if (code == CURLE_OK) {
    return "ok";
  }
  return FailureText(curl.get(), code, errorBuffer, body, limits);
}

// A server that never answers: over http the request waits for its answer, over https
// the handshake never ends. The text names the limit that fired, with its duration; the
// other limit is an hour, so that it cannot be the one that fired.
TEST(FetchTest, TimeLimitsNameTheLimitThatFired) {
  using std::chrono::hours;
  using std::chrono::milliseconds;
  testutil::SilentListener server;
  ASSERT_NE(server.Port(), 0);
  ASSERT_TRUE(Start());
  struct Case {
    std::string name;
    Policy policy;
    std::string scheme;
    milliseconds connectTimeout;
    milliseconds totalTimeout;
    std::string want;
  };
  const Case cases[] = {
      {"local client, no answer", Policy_LOCAL_CLIENT, "http", hours(1), milliseconds(300),
       "no answer within 300 ms"},
      {"local client, no handshake", Policy_LOCAL_CLIENT, "https", milliseconds(300), hours(1),
       "no connection within 300 ms"},
      {"static data, no handshake", Policy_STATIC_DATA, "https", milliseconds(300), hours(1),
       "no connection within 300 ms"},
      {"static data, the total limit while connecting", Policy_STATIC_DATA, "https", hours(1),
       milliseconds(1000), "no answer within 1 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string url = c.scheme + "://127.0.0.1:" + std::to_string(server.Port()) + "/";
    EXPECT_EQ(getOnce(c.policy, url, {c.connectTimeout, c.totalTimeout, 1000}), c.want);
  }
}

// Static data travels over https alone: any other address is refused before anything
// is sent.
TEST(FetchTest, StaticDataRefusesAnythingButHttps) {
  auto dir = testutil::NewTempDir();
  ASSERT_TRUE(dir.has_value()) << dir.error().message;
  std::filesystem::path file = dir->Path() / "versions.json";
  std::ofstream(file, std::ios::binary) << "[\"1.0\"]";
  testutil::SilentListener server;
  ASSERT_NE(server.Port(), 0);
  ASSERT_TRUE(Start());
  const Limits limits = {std::chrono::seconds(5), std::chrono::seconds(5), 1000};
  for (const std::string& url :
       {"file://" + file.string(), "http://127.0.0.1:" + std::to_string(server.Port()) + "/"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(getOnce(Policy_STATIC_DATA, url, limits), "only https is allowed");
  }
  EXPECT_FALSE(server.Reached());
  // The local client's way reads the same file: the refusal is the static data's own.
  EXPECT_EQ(getOnce(Policy_LOCAL_CLIENT, "file://" + file.string(), limits), "ok");
}

}  // namespace
}  // namespace lumo::fetch
