#include "fetch/fetch.h"

#include <new>

#include <fmt/printf.h>

#include "text/printable.h"
#include "text/sizes.h"

namespace lumo::fetch {
namespace {

// Called by libcurl, from C: nothing may be thrown out of it. Returning less than it
// was given stops the transfer.
size_t takeBody(char* data, size_t size, size_t count, void* target) {
  Body& body = *static_cast<Body*>(target);
  size_t n = size * count;
  if (n > body.limit - body.received) {
    body.tooLarge = true;
    return 0;
  }
  if (body.keep) {
    try {
      if (body.received == 0) {
        curl_off_t announced = -1;
        if (body.curl != nullptr &&
            curl_easy_getinfo(body.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
                CURLE_OK &&
            announced > 0 && static_cast<uint64_t>(announced) <= body.limit) {
          body.text.reserve(static_cast<size_t>(announced));
        }
      }
      body.text.append(data, n);
    } catch (const std::bad_alloc&) {
      body.outOfMemory = true;
      return 0;
    }
  }
  body.received += n;
  return n;
}

void setTimeLimits(CURL* curl, const Limits& limits) {
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(limits.connectTimeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTimeout.count()));
}

}  // namespace

bool Start() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

Handle NewHandle() {
  if (!Start()) {
    return Handle();
  }
  return Handle(curl_easy_init());
}

void CollectBody(CURL* curl, Body* body) {
  body->curl = curl;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, takeBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
}

void SetLocalClientOptions(CURL* curl, const Limits& limits) {
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // The client's interface presents a certificate of its own on the loopback address;
  // it is accepted as it is, on this connection only. With nothing to verify, no trust
  // store is loaded either.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  setTimeLimits(curl, limits);
}

void SetStaticDataOptions(CURL* curl, const Limits& limits, const std::string& caFile) {
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile.empty()) {
    // The given bundle replaces the system store: neither its file nor its folder of
    // certificates is trusted then.
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
  setTimeLimits(curl, limits);
}

std::string FailureText(CURL* curl, CURLcode code, const char* errorBuffer, const Body& body,
                        const Limits& limits) {
  if (body.tooLarge) {
    return fmt::sprintf("answer larger than %s", text::SizeText(body.limit));
  }
  if (body.outOfMemory || code == CURLE_OUT_OF_MEMORY) {
    return "out of memory";
  }
  if (code == CURLE_OPERATION_TIMEDOUT) {
    // Until the request could be sent, the connection was still being made.
    curl_off_t sending = 0;
    curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &sending);
    if (sending == 0 && limits.connectTimeout <= limits.totalTimeout) {
      return fmt::sprintf("no connection within %s", text::DurationText(limits.connectTimeout));
    }
    return fmt::sprintf("no answer within %s", text::DurationText(limits.totalTimeout));
  }
  if (code == CURLE_UNSUPPORTED_PROTOCOL) {
    long redirects = 0;
    char* address = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &redirects);
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &address);
    if (redirects > 0 && address != nullptr) {
      return fmt::sprintf("redirected to %s; only https is allowed", text::Printable(address));
    }
    return "only https is allowed";
  }
  if (errorBuffer != nullptr && errorBuffer[0] != '\0') {
    return errorBuffer;
  }
  return curl_easy_strerror(code);
}

}  // namespace lumo::fetch
