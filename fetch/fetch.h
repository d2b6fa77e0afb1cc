// libcurl's process-wide start-up and the easy handle that collects an answer's body:
// the parts every HTTP client of the program begins with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <curl/curl.h>

namespace lumo::fetch {

struct HandleCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// An easy handle, cleaned up when it goes out of scope.
using Handle = std::unique_ptr<CURL, HandleCleanup>;

// Sets libcurl up for the whole process the first time it is called, by whichever thread
// comes first; every call gives whether that set-up succeeded. Safe from several threads.
[[nodiscard]] bool Start();

// A new easy handle with libcurl's defaults, after Start. Empty when Start failed or
// libcurl could not make one (out of memory).
[[nodiscard]] Handle NewHandle();

// Makes the transfers of `curl` append every byte of an answer's body to `body`.
// Requires: `body` outlives every transfer of `curl` until another CollectBody.
void CollectBody(CURL* curl, std::string* body);

// An answer's body, taken in up to a limit. Bounded in memory whatever the server
// sends: past `limit` bytes the transfer stops.
struct Body {
  // More bytes than this stop the transfer (libcurl then fails with CURLE_WRITE_ERROR)
  // and set tooLarge.
  size_t limit = SIZE_MAX;
  // Whether the bytes are kept in `text`; when false they are only counted.
  bool keep = true;

  std::string text;
  size_t received = 0;
  bool tooLarge = false;
  // Memory for the body could not be had; the transfer was stopped.
  bool outOfMemory = false;
  // The transfer, to learn the announced length; set by CollectBody.
  CURL* curl = nullptr;
};

// Makes the transfers of `curl` take the answer's body into `body`, within its limit.
// A body whose length is announced gets its memory in one piece.
// Requires: `body` outlives every transfer of `curl` until another CollectBody.
void CollectBody(CURL* curl, Body* body);

}  // namespace lumo::fetch
