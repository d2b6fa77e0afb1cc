// The connection to the League client's local HTTPS interface and its four requests:
// the locked champion, the game-flow session, and reading and writing the input
// settings. Every request goes to the loopback interface whose certificate is accepted
// without verification, authenticated with HTTP Basic (user "riot", the client's
// access token as password).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "errors/error.h"
#include "fetch/limits.h"
#include "game/game.h"
#include "keybindings/keybindings.h"

namespace lumo::lolclient {

// How long a request may take and how much of an answer it takes in, unless the
// connection is given others. A request that passes a limit fails with
// "Error performing <request> request: %s", filled with the transport's text:
// "no connection within 5 s", "no answer within 20 s" or "answer larger than 8 MiB".
inline constexpr fetch::Limits defaultLimits = {std::chrono::seconds(5), std::chrono::seconds(20),
                                                size_t{8} << 20};

// One connection to the client. Nothing in it changes after it is made, and its
// requests may run from several threads at once; callers share it as
// std::shared_ptr<LoLClient>. Requests reuse their connections (HTTP/1.1 keep-alive),
// never follow redirects, never use a proxy, and keep to the connection's
// limits, so that memory and time stay bounded whatever the client sends.
// Running out of memory while a request is sent or its answer read fails that request
// ("... request: out of memory" or "... response: out of memory"); nothing is thrown.
// No request retries, logs or prints. The access token (when it has at least 8
// characters, as every real one has) never appears in an error text, neither as it is
// nor in the base64 form of the Authorization header. Requires, for every request: the
// value has not been moved from.
// Why a request failed, where a caller answers it in its own terms.
enum RequestFailureKind : int {
  // Any failure but the ones below, or none.
  RequestFailureKind_OTHER = 0,
  // The connection was refused: nothing listens on the client's port any more (the
  // client has closed since it was found).
  RequestFailureKind_REFUSED = 1,
};

class LoLClient {
 public:
  // Takes the access token and the base URL, which ends with "/".
  LoLClient(std::string authToken, std::string url, fetch::Limits limits = defaultLimits);
  ~LoLClient();
  LoLClient(const LoLClient&) = delete;
  LoLClient& operator=(const LoLClient&) = delete;
  LoLClient(LoLClient&& other) noexcept;
  LoLClient& operator=(LoLClient&& other) noexcept;

  // The locked champion's number from GET "lol-champ-select/v1/current-champion";
  // 0 when the client answers null (nothing locked) or with status 404 (the client's
  // "No active delegate": no champion select), whatever the body. Fails with
  // "Error creating GetCurrentChampion request: %s" when the URL is not valid,
  // "Error performing GetCurrentChampion request: %s" when no answer arrives, and
  // "Error champion number from GetCurrentChampion response: %s" when the body is not
  // an integer or null. No other status code is looked at.
  [[nodiscard]] std::expected<int64_t, Error> GetLockedChampion() const;

  // The session from GET "lol-gameflow/v1/session", whatever the status code. Fails
  // with "Error creating GetGameSession request: %s",
  // "Error performing GetGameSession request: %s", or
  // "Error decoding Game object from GetGameSession response: %s".
  [[nodiscard]] std::expected<game::Game, Error> GetGameSession() const;

  // The input settings from GET "lol-game-settings/v1/input-settings". Only a real
  // answer holds bindings: fails with "Error performing GetKeyBindings request: %s"
  // filled with "status " and the status line's code and reason (e.g. "status 503
  // Service Unavailable") unless the status is 2xx, and with
  // "Error decoding KeyBindings object from GetGameSettings response: %s" when the body
  // does not read, or filled with "the client's answer holds no key bindings" when it
  // has no "GameEvents" object. Fails too with "Error creating GetKeyBindings request:
  // %s" and "Error performing GetKeyBindings request: %s". When `failure` is given, it
  // is set to the kind of the failure (RequestFailureKind_OTHER on success).
  [[nodiscard]] std::expected<keybindings::KeyBindings, Error> GetKeyBindings(
      RequestFailureKind* failure = nullptr) const;

  // Writes `keyBindings` with PATCH "lol-game-settings/v1/input-settings", the body
  // being the record's compact JSON text (its length declared, no content type).
  // Succeeds only when the client answers exactly 200; the answer's body is read past
  // (at most the answer limit of it) and never kept. Fails with
  // "Error creating PatchKeyBindings request: %s",
  // "Error performing PatchKeyBindings request: %s", or
  // "PatchKeyBindings response code is not 200: %s" filled with the status line's
  // code and reason phrase, e.g. "204 No Content". When `failure` is given, it is set
  // as GetKeyBindings sets it.
  [[nodiscard]] std::expected<void, Error> PatchKeyBindings(
      const keybindings::KeyBindings& keyBindings, RequestFailureKind* failure = nullptr) const;

  // The transport; public only so that the implementation file may name it.
  struct Transport;

 private:
  std::string authToken;
  std::string url;
  std::unique_ptr<Transport> http;
};

// Makes a connection to the client: `clientURL` is a pattern holding "%s" once, where
// the port goes (callers pass "https://127.0.0.1:%s/"), and `port` the port as text.
// Cannot fail: a port that does not make a valid URL (it must be 1 to 5 digits, 1 to
// 65535) shows as "Error creating ... request" on each request.
LoLClient NewLoLClient(std::string authToken, std::string_view clientURL, std::string_view port,
                       fetch::Limits limits = defaultLimits);

}  // namespace lumo::lolclient
