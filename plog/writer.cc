/*
 * Queues texts for one stream and writes them, in order, on a thread of its own, so that Hand
 * returns at once. StreamWriter's mutex guards the queue, its byte count and the flags writing,
 * gone and stop. run takes one entry at a time, writes it with the lock released, then wakes
 * WaitUntilWritten. LineBuffer keeps each thread's unfinished line under its own mutex and hands
 * it to the writer at a line feed, at a flush, or once it reaches 64 KiB.
 */
#include "plog/writer.h"

#include <algorithm>
#include <utility>

#include "opsys/wait.h"

namespace lumo::plog {
namespace {

// The lines of a text: its line feeds, and a last line without one.
long long lineCount(std::string_view text) {
  long long n = std::count(text.begin(), text.end(), '\n');
  // For example, "a\nb" counts 1 + 1 = 2 lines and "a\n" counts 1.
  return (text.empty() || text.back() != '\n') ? n + 1 : n;
}

// How much of a line without its line feed a thread may have started before it is
// handed over as it is.
constexpr std::size_t startedLimit = std::size_t{64} * 1024;

}  // namespace

StreamWriter::StreamWriter(Sink sink, DroppedText droppedText, std::size_t limit)
    : sink(std::move(sink)), droppedText(std::move(droppedText)), limit(limit) {
  // The thread starts in the body, after every other member is initialized, so run never sees one
  // unset.
  thread = std::thread([this] { run(); });
}

StreamWriter::~StreamWriter() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  handed.notify_all();
  thread.join();
}

void StreamWriter::Hand(std::string text) {
  if (text.empty()) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (gone) {
      return;
    }
    if (waitingBytes + text.size() > limit) {
      // Drops in a row add to one count entry; a text that fits ends the run, so the next drop
      // opens a new count.
      if (waiting.empty() || waiting.back().dropped == 0) {
        waiting.push_back(Entry{"", 0});
      }
      waiting.back().dropped += lineCount(text);
      return;
    }
    waitingBytes += text.size();
    waiting.push_back(Entry{std::move(text), 0});
  }
  handed.notify_one();
}

bool StreamWriter::WaitUntilWritten(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex);
  return opsys::WaitUntilFor(written, lock, wait,
                             [this] { return gone || (waiting.empty() && !writing); });
}

void StreamWriter::run() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    opsys::WaitUntil(handed, lock, [this] { return stop || !waiting.empty(); });
    // Stop is checked before the queue, so entries still waiting are never written.
    if (stop) {
      return;
    }
    Entry entry = std::move(waiting.front());
    waiting.pop_front();
    writing = true;
    // The sink runs unlocked, so Hand and WaitUntilWritten never wait on a stalled stream.
    lock.unlock();
    std::expected<void, Error> result =
        sink(entry.dropped > 0 ? droppedText(entry.dropped) : entry.text);
    lock.lock();
    writing = false;
    // A count entry has empty text and frees no bytes.
    waitingBytes -= entry.text.size();
    if (!result) {
      // After this, Hand drops everything, and WaitUntilWritten returns true.
      gone = true;
      waiting.clear();
      waitingBytes = 0;
    }
    written.notify_all();
  }
}

std::streamsize LineBuffer::xsputn(const char* s, std::streamsize n) {
  std::lock_guard<std::mutex> lock(mutex);
  std::string& line = started[std::this_thread::get_id()];
  line.append(s, static_cast<std::size_t>(n));
  if (std::size_t end = line.rfind('\n'); end != std::string::npos) {
    // Everything up to the last line feed goes as one text: "ab\ncd\nef" hands over "ab\ncd\n" and
    // keeps "ef".
    writer.Hand(line.substr(0, end + 1));
    line.erase(0, end + 1);
  }
  if (line.size() >= startedLimit) {
    writer.Hand(std::move(line));
    line.clear();
  }
  if (line.empty()) {
    // Only threads with a started line stay in the map.
    started.erase(std::this_thread::get_id());
  }
  return n;
}

LineBuffer::int_type LineBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) {
    // A flush through overflow hands nothing over; not_eof reports success.
    return traits_type::not_eof(c);
  }
  char ch = traits_type::to_char_type(c);
  xsputn(&ch, 1);
  return c;
}

int LineBuffer::sync() {
  std::lock_guard<std::mutex> lock(mutex);
  if (auto it = started.find(std::this_thread::get_id()); it != started.end()) {
    writer.Hand(std::move(it->second));
    started.erase(it);
  }
  return 0;
}

}  // namespace lumo::plog
