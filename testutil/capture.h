// What a test captured of standard error, once the log's writer has written it.
#pragma once

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "plog/plog.h"

namespace lumo::testutil {

// Waits for the lines handed to the standard streams' writers, then gives what standard
// error received since testing::internal::CaptureStderr and ends the capture.
inline std::string CapturedStderr() {
  EXPECT_TRUE(plog::WaitForStreams(std::chrono::seconds(30)));
  return testing::internal::GetCapturedStderr();
}

}  // namespace lumo::testutil
