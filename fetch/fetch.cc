#include "fetch/fetch.h"

#include <new>

namespace lumo::fetch {
namespace {

size_t appendBody(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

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

void CollectBody(CURL* curl, std::string* body) {
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
}

void CollectBody(CURL* curl, Body* body) {
  body->curl = curl;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, takeBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
}

}  // namespace lumo::fetch
