// A GoogleTest fixture whose tests share one fake client (header only; the test binary
// links GoogleTest). The fake starts before the suite's first test and ends after its
// last, so the suite's tests must run in one process: register the binary with
// lumo_add_test(... FAKES).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testutil/fakeclient.h"

namespace lumo::testutil {

// Derived suites start the fake in their SetUpTestSuite with StartFake, and call
// FakeClientSuite::SetUp first from their own SetUp. Each test begins with the fake's
// defaults and an empty request log.
class FakeClientSuite : public ::testing::Test {
 protected:
  // Starts the suite's fake, which accepts `token`.
  static void StartFake(const std::string& token) {
    auto started = StartFakeClient(token);
    ASSERT_TRUE(started.has_value()) << started.error().message;
    fake.emplace(std::move(*started));
  }

  static void TearDownTestSuite() { fake.reset(); }

  void SetUp() override {
    ASSERT_TRUE(fake.has_value()) << "the fake client did not start";
    auto reset = fake->Reset();
    ASSERT_TRUE(reset.has_value()) << reset.error().message;
  }

  // The bodies of the PATCH requests the fake received since the test began (or the
  // request log was last cleared), in order. A failing control call fails the test.
  static std::vector<std::string> patches() {
    std::vector<std::string> bodies;
    auto requests = fake->Requests();
    EXPECT_TRUE(requests.has_value()) << requests.error().message;
    if (requests) {
      for (const FakeRequest& r : *requests) {
        if (r.Method == "PATCH") {
          bodies.push_back(r.Body);
        }
      }
    }
    return bodies;
  }

  static inline std::optional<FakeClient> fake;
};

}  // namespace lumo::testutil
