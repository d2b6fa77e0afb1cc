// libcurl's process-wide start-up and the easy handle that collects an answer's body:
// the parts every HTTP client of the program begins with.
#pragma once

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

}  // namespace lumo::fetch
