#include "fetch/fetch.h"

namespace lumo::fetch {
namespace {

size_t appendBody(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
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

}  // namespace lumo::fetch
