#include "plog/writer.h"

#include <chrono>
#include <condition_variable>
#include <expected>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "opsys/wait.h"
#include "testutil/startgate.h"

namespace lumo::plog {
namespace {

// A stream that takes nothing until it is opened, then keeps what it is given.
class GatedStream {
 public:
  StreamWriter::Sink Sink() {
    return [this](std::string_view bytes) -> std::expected<void, Error> {
      std::unique_lock<std::mutex> lock(mutex);
      opsys::WaitUntil(opened, lock, [this] { return isOpen; });
      text.append(bytes);
      return {};
    };
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      isOpen = true;
    }
    opened.notify_all();
  }
  std::string Text() {
    std::lock_guard<std::mutex> lock(mutex);
    return text;
  }

 private:
  std::mutex mutex;
  std::condition_variable opened;
  bool isOpen = false;
  std::string text;
};

std::string notShown(long long count) {
  return fmt::format("({} lines were not shown)\n", count);
}

constexpr std::chrono::seconds longWait{30};

// Lines handed to a stream that takes nothing return at once and are written in order
// once it takes output.
TEST(StreamWriterTest, LinesHandedToAStreamThatTakesNothingReturnAtOnceAndKeepTheirOrder) {
  GatedStream stream;
  StreamWriter writer(stream.Sink(), notShown, streamLimit);
  std::string want;
  for (int i = 0; i < 1000; ++i) {
    std::string line = fmt::format("line {}\n", i);
    writer.Hand(line);
    want += line;
  }
  EXPECT_FALSE(writer.WaitUntilWritten(std::chrono::milliseconds(1)));
  stream.Open();
  ASSERT_TRUE(writer.WaitUntilWritten(longWait));
  EXPECT_EQ(stream.Text(), want);
}

// Past the limit the newest lines are dropped; once the stream takes output again, one
// line in their place says how many, and a later line is written as usual.
TEST(StreamWriterTest, LinesPastTheLimitAreDroppedAndCountedOnce) {
  GatedStream stream;
  StreamWriter writer(stream.Sink(), notShown, 100);
  std::string want;
  for (int i = 0; i < 10; ++i) {
    std::string line = fmt::format("line {:03}\n", i);  // 9 bytes
    writer.Hand(line);
    want += line;
  }
  writer.Hand("a longer line\n");  // 90 + 14 > 100
  writer.Hand("two\nlines!\n");    // 101 bytes: dropped together, two lines
  writer.Hand("x\n");              // still fits: 92 bytes
  writer.Hand("one line too many\n");
  want += "(3 lines were not shown)\nx\n(1 lines were not shown)\n";
  stream.Open();
  ASSERT_TRUE(writer.WaitUntilWritten(longWait));
  writer.Hand("after\n");
  ASSERT_TRUE(writer.WaitUntilWritten(longWait));
  EXPECT_EQ(stream.Text(), want + "after\n");
}

// A stream whose write fails is given up: nothing more is written to it, nothing waits.
TEST(StreamWriterTest, StreamThatFailsIsGivenUp) {
  int writes = 0;
  StreamWriter writer(
      [&writes](std::string_view) -> std::expected<void, Error> {
        ++writes;
        return std::unexpected(Error{"Broken pipe"});
      },
      notShown, streamLimit);
  writer.Hand("first\n");
  ASSERT_TRUE(writer.WaitUntilWritten(longWait));
  for (int i = 0; i < 100; ++i) {
    writer.Hand("later\n");
  }
  ASSERT_TRUE(writer.WaitUntilWritten(longWait));
  EXPECT_EQ(writes, 1);
}

// Threads that write their lines piece by piece through one stream never split each
// other's lines, and each thread's lines keep their order.
TEST(LineBufferTest, LinesWrittenInPiecesFromSeveralThreadsStayWhole) {
  constexpr int threadCount = 4;
  constexpr int linesPerThread = 500;
  GatedStream stream;
  stream.Open();
  StreamWriter writer(stream.Sink(), notShown, streamLimit);
  LineBuffer buffer(writer);
  std::ostream out(&buffer);
  testutil::StartGate go(threadCount);
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) {
    threads.emplace_back([t, &go, &out] {
      go.ArriveAndWait();
      for (int i = 0; i < linesPerThread; ++i) {
        out << "thread " << t << " line " << i << ' ' << std::string(50, 'a' + t) << '\n';
        if (i % 7 == 0) {
          out << "thread " << t << " flushed " << i << '\n' << std::flush;
        }
      }
    });
  }
  for (std::thread& th : threads) {
    th.join();
  }
  ASSERT_TRUE(writer.WaitUntilWritten(longWait));
  std::vector<int> next(threadCount, 0);
  std::string text = stream.Text();
  size_t start = 0;
  int lines = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(start, end - start);
    start = end + 1;
    int t = line.size() > 7 ? line[7] - '0' : -1;
    ASSERT_TRUE(t >= 0 && t < threadCount) << line;
    if (line.find(" flushed ") != std::string::npos) {
      EXPECT_EQ(line, fmt::format("thread {} flushed {}", t, next[t] - 1));
      continue;
    }
    EXPECT_EQ(line, fmt::format("thread {} line {} {}", t, next[t], std::string(50, 'a' + t)));
    ++next[t];
    ++lines;
  }
  EXPECT_EQ(lines, threadCount * linesPerThread);
}

// The rest of a line is handed over when the stream is flushed.
TEST(LineBufferTest, FlushHandsOverTheRestOfALine) {
  GatedStream stream;
  stream.Open();
  StreamWriter writer(stream.Sink(), notShown, streamLimit);
  LineBuffer buffer(writer);
  std::ostream out(&buffer);
  out << "Name: ";
  ASSERT_TRUE(writer.WaitUntilWritten(longWait));
  EXPECT_EQ(stream.Text(), "");
  out << std::flush;
  ASSERT_TRUE(writer.WaitUntilWritten(longWait));
  EXPECT_EQ(stream.Text(), "Name: ");
}

}  // namespace
}  // namespace lumo::plog
