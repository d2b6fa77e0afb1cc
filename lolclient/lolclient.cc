#include "lolclient/lolclient.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "fetch/fetch.h"
#include "json/json.h"
#include "json/record.h"

namespace lumo::lolclient {
namespace {

constexpr std::string_view currentChampionPath = "lol-champ-select/v1/current-champion";
constexpr std::string_view sessionPath = "lol-gameflow/v1/session";
constexpr std::string_view inputSettingsPath = "lol-game-settings/v1/input-settings";

// A token shorter than this is no real access token (the client's has 22 characters);
// scrubbing it would garble error texts where it occurs by chance.
constexpr size_t minScrubbedTokenLength = 8;

// Idle handles kept for reuse; each keeps its kept-alive connection. More handles
// than this exist only while that many requests run at once.
constexpr size_t maxIdleHandles = 8;

std::string curlURLProblem(CURLU* parsed, CURLUPart part, std::string_view what) {
  char* value = nullptr;
  CURLUcode code = curl_url_get(parsed, part, &value, 0);
  std::string problem;
  if (code == CURLUE_OK && value != nullptr) {
    problem = fmt::sprintf("the URL holds a %s", what);
  }
  curl_free(value);
  return problem;
}

// Says why `url` is not a valid base URL for the client's interface, or gives the
// empty text when it is one: an absolute URL that libcurl accepts, with an explicit
// port from 1 to 65535, the path "/", and no user information, query or fragment.
std::string baseURLProblem(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed) {
    return "out of memory";
  }
  CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
  if (code != CURLUE_OK) {
    return curl_url_strerror(code);
  }
  char* port = nullptr;
  code = curl_url_get(parsed.get(), CURLUPART_PORT, &port, 0);
  std::string portText = code == CURLUE_OK && port != nullptr ? port : "";
  curl_free(port);
  if (portText.empty() || portText == "0") {
    return "Port number was not a decimal number between 1 and 65535";
  }
  for (auto [part, what] :
       {std::pair{CURLUPART_USER, "user name"}, std::pair{CURLUPART_PASSWORD, "password"},
        std::pair{CURLUPART_QUERY, "query"}, std::pair{CURLUPART_FRAGMENT, "fragment"}}) {
    std::string problem = curlURLProblem(parsed.get(), part, what);
    if (!problem.empty()) {
      return problem;
    }
  }
  char* path = nullptr;
  code = curl_url_get(parsed.get(), CURLUPART_PATH, &path, 0);
  std::string pathText = code == CURLUE_OK && path != nullptr ? path : "";
  curl_free(path);
  if (pathText != "/") {
    return fmt::sprintf("the URL's path is \"%s\", not \"/\"", pathText);
  }
  return "";
}

// Keeps the text after the protocol of the last status line, e.g. "204 No Content"
// from "HTTP/1.1 204 No Content\r\n" (an interim 1xx answer is followed by another).
// Called by libcurl, from C: nothing may be thrown out of it; running out of memory
// stops the transfer.
size_t keepStatusLine(char* data, size_t size, size_t count, void* statusText) {
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    size_t blank = line.find(' ');
    line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
      line.remove_suffix(1);
    }
    try {
      *static_cast<std::string*>(statusText) = line;
    } catch (const std::bad_alloc&) {
      return 0;
    }
  }
  return size * count;
}

// The credentials "riot:<token>" in base64 (standard alphabet, padded with "="), the
// form in which the Authorization header carries them: an answer that echoes the header
// must not bring the token into an error text in this form either.
std::string encodeCredentials(std::string_view authToken) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes = "riot:";
  bytes += authToken;
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    size_t left = bytes.size() - i;
    uint32_t group = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16;
    if (left > 1) {
      group |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
    }
    if (left > 2) {
      group |= static_cast<uint8_t>(bytes[i + 2]);
    }
    out += alphabet[group >> 18 & 63];
    out += alphabet[group >> 12 & 63];
    out += left > 1 ? alphabet[group >> 6 & 63] : '=';
    out += left > 2 ? alphabet[group & 63] : '=';
  }
  return out;
}

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) {
    return;
  }
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

// The connection's HTTP client: a pool of libcurl handles. A handle serves one
// request at a time and keeps its connection open afterwards, so that the next
// request it serves goes over the same connection.
struct LoLClient::Transport {
  std::mutex mu;
  std::vector<CURL*> idle;         // guarded by mu
  std::string urlProblem;          // why the base URL is not valid; empty when it is
  std::string encodedCredentials;  // only to keep them out of errors
  fetch::Limits limits;

  ~Transport() {
    for (CURL* handle : idle) {
      curl_easy_cleanup(handle);
    }
  }

  CURL* acquire() {
    {
      std::lock_guard<std::mutex> lock(mu);
      if (!idle.empty()) {
        CURL* handle = idle.back();
        idle.pop_back();
        return handle;
      }
    }
    return fetch::NewHandle().release();
  }

  void release(CURL* handle) {
    {
      std::lock_guard<std::mutex> lock(mu);
      if (idle.size() < maxIdleHandles) {
        idle.push_back(handle);
        return;
      }
    }
    curl_easy_cleanup(handle);
  }
};

namespace {

// What came back for one request.
struct Response {
  long status = 0;
  std::string statusText;  // status code, blank, reason phrase
  std::string body;        // empty when the body is not kept
};

// Why a request failed: while it was being made, or while it was sent.
struct RequestFailure {
  bool creating = false;
  std::string message;
  // The connection was refused: nothing listens on the port (the client has closed).
  bool refused = false;
};

// Sends one request to `target`; `body` is sent only with a method other than GET.
// The answer's body is kept only when `keepBody` is set; either way at most
// limits.maxBody bytes of it are read. A body cut off at that limit fails a request
// whose body is kept; for one whose body is dropped, the status decides.
std::expected<Response, RequestFailure> performOnce(LoLClient::Transport& http,
                                                    const std::string& authToken,
                                                    const std::string& target, const char* method,
                                                    std::string_view body, bool keepBody) {
  if (!http.urlProblem.empty()) {
    return std::unexpected(
        RequestFailure{true, fmt::sprintf("parse \"%s\": %s", target, http.urlProblem)});
  }
  if (!fetch::Start()) {
    return std::unexpected(RequestFailure{true, "libcurl could not be initialised"});
  }
  std::unique_ptr<CURL, void (*)(CURL*)> handle(http.acquire(), curl_easy_cleanup);
  if (!handle) {
    return std::unexpected(RequestFailure{true, fetch::noHandleText});
  }
  CURL* curl = handle.get();
  curl_easy_reset(curl);

  bool isGet = std::string_view(method) == "GET";
  curl_slist* headers = nullptr;
  if (!isGet) {
    // No content type is declared, and the body goes out without waiting for
    // "100 Continue".
    for (const char* header : {"Content-Type:", "Expect:"}) {
      curl_slist* added = curl_slist_append(headers, header);
      if (added == nullptr) {
        curl_slist_free_all(headers);
        return std::unexpected(RequestFailure{true, "out of memory"});
      }
      headers = added;
    }
  }
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerList(headers, curl_slist_free_all);

  Response response;
  fetch::Body answer;
  answer.limit = http.limits.maxBody;
  answer.keep = keepBody;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  // HTTP Basic with the user name riot and the token as password, sent with every
  // request; libcurl builds the Authorization header afresh each time.
  curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  curl_easy_setopt(curl, CURLOPT_USERNAME, "riot");
  curl_easy_setopt(curl, CURLOPT_PASSWORD, authToken.c_str());
  fetch::SetLocalClientOptions(curl, http.limits);
  fetch::CollectBody(curl, &answer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, keepStatusLine);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.statusText);
  if (!isGet) {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  }

  CURLcode code = curl_easy_perform(curl);
  // The handle must not point at this frame's buffers once it is back in the pool.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  bool droppedRest = !keepBody && answer.tooLarge && response.status != 0;
  if (code != CURLE_OK && !droppedRest) {
    std::string message = fetch::FailureText(curl, code, errorBuffer, answer, http.limits);
    http.release(handle.release());
    return std::unexpected(
        RequestFailure{false, std::move(message), code == CURLE_COULDNT_CONNECT});
  }
  http.release(handle.release());
  response.body = std::move(answer.text);
  return response;
}

// performOnce, where running out of memory fails this request only.
std::expected<Response, RequestFailure> perform(LoLClient::Transport& http,
                                                const std::string& authToken,
                                                const std::string& url, std::string_view path,
                                                const char* method, std::string_view body = {},
                                                bool keepBody = true) {
  try {
    return performOnce(http, authToken, url + std::string(path), method, body, keepBody);
  } catch (const std::bad_alloc&) {
    return std::unexpected(RequestFailure{false, "out of memory"});
  }
}

// Runs the reader `read` over an answer's body, where running out of memory fails
// this reading only.
template <typename Read>
auto decode(Read read) -> decltype(read()) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error{"out of memory"});
  }
}

// What the input settings answer holds at its top: whether its "GameEvents" member
// (matched as the record reader matches it) is an object.
struct SettingsShape {
  json::Value gameEvents;
};

void Read(json::Decoder& d, json::Input& in, SettingsShape& shape) {
  static constexpr json::Field<SettingsShape> fields[] = {
      {"GameEvents", json::ReadMember<&SettingsShape::gameEvents>}};
  json::ReadObject(d, in, shape, fields);
}

// Whether `body` holds a "GameEvents" object; false also when it cannot be read.
bool holdsGameEvents(std::string_view body) {
  auto shape = json::ReadDocument<SettingsShape>(body, json::Extent_FIRST_VALUE, "");
  return shape && shape->gameEvents.kind == json::Value::Kind_OBJECT;
}

}  // namespace

LoLClient::LoLClient(std::string authToken, std::string url, fetch::Limits limits)
    : authToken(std::move(authToken)), url(std::move(url)), http(std::make_unique<Transport>()) {
  // The URL parser wants libcurl set up; a failed set-up shows on each request.
  (void)fetch::Start();
  http->urlProblem = baseURLProblem(this->url);
  http->limits = limits;
  if (this->authToken.size() >= minScrubbedTokenLength) {
    http->encodedCredentials = encodeCredentials(this->authToken);
  }
}

LoLClient::~LoLClient() = default;
LoLClient::LoLClient(LoLClient&& other) noexcept = default;
LoLClient& LoLClient::operator=(LoLClient&& other) noexcept = default;

namespace {

// Removes the token, and its encoded form, from a text that may end up in a log.
// Neither libcurl nor the JSON reader puts it into a message, but an answer may echo
// it, and a reader's message may quote the answer. A token too short to be a real one
// is left alone (its encoded form is then empty too).
std::string redact(std::string text, const LoLClient::Transport& http, std::string_view authToken) {
  if (authToken.size() < minScrubbedTokenLength) {
    return text;
  }
  replaceAll(text, http.encodedCredentials, "[redacted]");
  replaceAll(text, authToken, "[redacted]");
  return text;
}

}  // namespace

std::expected<int64_t, Error> LoLClient::GetLockedChampion() const {
  auto response = perform(*http, authToken, url, currentChampionPath, "GET");
  if (!response) {
    const char* format = response.error().creating
                             ? "Error creating GetCurrentChampion request: %s"
                             : "Error performing GetCurrentChampion request: %s";
    return std::unexpected(Errorf(format, redact(response.error().message, *http, authToken)));
  }
  // The client's "No active delegate": no champion select, or not yet, or no longer.
  if (response->status == 404) {
    return 0;
  }
  auto champion = decode([&] { return json::ReadInt64(response->body, json::Extent_FIRST_VALUE); });
  if (!champion) {
    return std::unexpected(Errorf("Error champion number from GetCurrentChampion response: %s",
                                  redact(champion.error().message, *http, authToken)));
  }
  return *champion;
}

std::expected<game::Game, Error> LoLClient::GetGameSession() const {
  auto response = perform(*http, authToken, url, sessionPath, "GET");
  if (!response) {
    const char* format = response.error().creating ? "Error creating GetGameSession request: %s"
                                                   : "Error performing GetGameSession request: %s";
    return std::unexpected(Errorf(format, redact(response.error().message, *http, authToken)));
  }
  auto session = decode([&] { return game::ReadGame(response->body); });
  if (!session) {
    return std::unexpected(Errorf("Error decoding Game object from GetGameSession response: %s",
                                  redact(session.error().message, *http, authToken)));
  }
  return std::move(*session);
}

std::expected<keybindings::KeyBindings, Error> LoLClient::GetKeyBindings(
    RequestFailureKind* failure) const {
  auto response = perform(*http, authToken, url, inputSettingsPath, "GET");
  if (failure != nullptr) {
    *failure = !response && response.error().refused ? RequestFailureKind_REFUSED
                                                     : RequestFailureKind_OTHER;
  }
  if (!response) {
    const char* format = response.error().creating ? "Error creating GetKeyBindings request: %s"
                                                   : "Error performing GetKeyBindings request: %s";
    return std::unexpected(Errorf(format, redact(response.error().message, *http, authToken)));
  }
  // Only a real answer holds bindings: an error document would read as 28 unbound slots.
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(Errorf("Error performing GetKeyBindings request: %s",
                                  redact("status " + response->statusText, *http, authToken)));
  }
  auto bindings = decode([&]() -> std::expected<keybindings::KeyBindings, Error> {
    auto read = keybindings::ReadKeyBindings(response->body, json::Extent_FIRST_VALUE);
    if (read && !holdsGameEvents(response->body)) {
      return std::unexpected(Error{"the client's answer holds no key bindings"});
    }
    return read;
  });
  if (!bindings) {
    return std::unexpected(
        Errorf("Error decoding KeyBindings object from GetGameSettings response: %s",
               redact(bindings.error().message, *http, authToken)));
  }
  return std::move(*bindings);
}

std::expected<void, Error> LoLClient::PatchKeyBindings(const keybindings::KeyBindings& keyBindings,
                                                       RequestFailureKind* failure) const {
  std::string body = keybindings::WriteKeyBindings(keyBindings);
  // The answer's body means nothing: only the status is kept.
  auto response =
      perform(*http, authToken, url, inputSettingsPath, "PATCH", body, /*keepBody=*/false);
  if (failure != nullptr) {
    *failure = !response && response.error().refused ? RequestFailureKind_REFUSED
                                                     : RequestFailureKind_OTHER;
  }
  if (!response) {
    const char* format = response.error().creating
                             ? "Error creating PatchKeyBindings request: %s"
                             : "Error performing PatchKeyBindings request: %s";
    return std::unexpected(Errorf(format, redact(response.error().message, *http, authToken)));
  }
  if (response->status != 200) {
    return std::unexpected(Errorf("PatchKeyBindings response code is not 200: %s",
                                  redact(response->statusText, *http, authToken)));
  }
  return {};
}

LoLClient NewLoLClient(std::string authToken, std::string_view clientURL, std::string_view port,
                       fetch::Limits limits) {
  // The port goes in place of the pattern's "%s" unchanged; whether the result is a
  // valid URL shows on each request.
  std::string url(clientURL);
  size_t at = url.find("%s");
  if (at != std::string::npos) {
    url.replace(at, 2, port);
  }
  return LoLClient(std::move(authToken), std::move(url), limits);
}

}  // namespace lumo::lolclient
