// The program's HTTP transport: libcurl's process-wide start-up, the easy handle that
// collects an answer's body, the two ways the program's requests travel (to the League
// client's local interface, and to the static-data service), and the texts of their
// failures, which both ways share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <curl/curl.h>

#include "fetch/limits.h"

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

// The text of a request that could not begin because it got no handle.
inline constexpr const char* noHandleText = "libcurl could not make a handle";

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

// Sets the options of a request to the League client's local interface on `curl`:
// HTTP/1.1, redirects never followed, no proxy whatever the environment names, the
// server's certificate accepted without verification (no trust store is loaded), the
// time limits of `limits`, and no signals. The connection stays open after the
// request, and the next request on the same handle reuses it.
void SetLocalClientOptions(CURL* curl, const Limits& limits);

// Sets the options of a request to the static-data service on `curl`: https only, also
// after a redirect (at most 10 are followed); the server's certificate verified against
// the PEM bundle `caFile` alone, or against the system trust store when `caFile` is
// empty; the time limits of `limits`, and no signals.
void SetStaticDataOptions(CURL* curl, const Limits& limits, const std::string& caFile);

// The text of a transfer on `curl` that ended with `code` (not CURLE_OK) under `limits`,
// `body` being what it took in and `errorBuffer` its CURLOPT_ERRORBUFFER (or nullptr):
//   "answer larger than 8 MiB"    the body passed its limit (text::SizeText of it)
//   "out of memory"
//   "no connection within 5 s"    not connected within limits.connectTimeout
//   "no answer within 20 s"       the request passed limits.totalTimeout
//   "only https is allowed"       the address is not https (SetStaticDataOptions)
//   "redirected to <address>; only https is allowed"
//   otherwise libcurl's own text of the failure.
// A duration shows as text::DurationText gives it ("20 s", "250 ms").
[[nodiscard]] std::string FailureText(CURL* curl, CURLcode code, const char* errorBuffer,
                                      const Body& body, const Limits& limits);

}  // namespace lumo::fetch
