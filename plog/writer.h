// The writers of the standard streams: a line handed to one returns at once, and a
// thread of the writer's own writes the lines in the order they were handed over, so
// that a stream that takes nothing (a full pipe, a paused terminal, a console window
// with a selection in it) holds back nobody but that thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>

#include "errors/error.h"

namespace lumo::plog {

// How many bytes may wait for one stream.
inline constexpr std::size_t streamLimit = std::size_t{1} << 20;

// How long the last lines of a process that ends wait for their streams.
inline constexpr std::chrono::milliseconds endWait{2000};

// One stream's writer. Lines wait in order, at most `limit` bytes of them; past that the
// newest are dropped and counted, and where they would have been written, the line
// `droppedText(count)` is written instead, once the stream has taken the lines before.
// When a write fails (the reader is gone, the disk is full), the stream is given up:
// what waits and what is handed over later is dropped silently.
// Safe from any thread.
class StreamWriter {
 public:
  // Writes all of its bytes to the stream, blocking while the stream takes nothing.
  using Sink = std::function<std::expected<void, Error>(std::string_view)>;
  // The line that says how many lines were dropped.
  using DroppedText = std::function<std::string(long long count)>;

  // Starts the writer's thread.
  StreamWriter(Sink sink, DroppedText droppedText, std::size_t limit);
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;
  // Stops the thread once the write under way has returned; lines still waiting are
  // not written. Blocks while that write does.
  ~StreamWriter();

  // Hands over `text`, one or more whole lines that are written together or dropped
  // together, and returns at once.
  void Hand(std::string text);

  // Waits until every line handed over before has been written or dropped, or until
  // `wait` has passed. Returns whether nothing waits any longer.
  bool WaitUntilWritten(std::chrono::milliseconds wait);

 private:
  // A text to write, or (`dropped` > 0) the place of that many dropped lines.
  struct Entry {
    std::string text;
    long long dropped = 0;
  };

  void run();

  Sink sink;
  DroppedText droppedText;
  std::size_t limit;
  std::mutex mutex;
  std::condition_variable handed;
  std::condition_variable written;
  std::deque<Entry> waiting;
  std::size_t waitingBytes = 0;  // of the texts waiting and the one being written
  bool writing = false;
  bool gone = false;
  bool stop = false;
  std::thread thread;
};

// A stream buffer that hands whole lines to a StreamWriter: what a thread writes is
// handed over at each line feed, and the rest of a line when the stream is flushed.
// The text of one thread never lands inside a line of another. Safe from any thread.
class LineBuffer : public std::streambuf {
 public:
  explicit LineBuffer(StreamWriter& writer) : writer(writer) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  StreamWriter& writer;
  std::mutex mutex;
  // The started lines of each thread.
  std::map<std::thread::id, std::string> started;
};

}  // namespace lumo::plog
