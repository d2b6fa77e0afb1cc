// The fake League client (tests/fakeclient.py) as a child process, scripted from C++
// through its control port. It serves the client's API over HTTPS on 127.0.0.1 with
// a certificate made for the run; see the top of tests/fakeclient.py for what it
// serves by default and for the control API.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/error.h"
#include "testutil/testutil.h"

namespace lumo::testutil {

// One request that reached the fake's API, as the fake saw it.
struct FakeRequest {
  std::string Method;
  std::string Path;  // with its query, if any
  std::string Version;
  std::vector<std::pair<std::string, std::string>> Headers;  // in the order sent
  std::string Body;
  int64_t Connection = 0;  // number of the TLS connection that carried it, from 1
  bool Authorized = false;

  // The value of the first header named `name` in any letter case, or nullopt.
  std::optional<std::string> Header(std::string_view name) const;
};

// A running fake client. Control calls may come from several threads at once,
// except StopServing, StartServing and Shutdown, which change the port and token.
// Destroying the value ends the process (SIGTERM, then SIGKILL if need be).
class FakeClient {
 public:
  FakeClient(Certificates certificates, ChildProcess process, std::string token, int port,
             int controlPort);
  ~FakeClient();
  FakeClient(FakeClient&& other) noexcept;
  FakeClient& operator=(FakeClient&& other) noexcept;

  // The API's current port and token.
  int Port() const { return port; }
  std::string PortText() const { return std::to_string(port); }
  const std::string& Token() const { return token; }
  int ControlPort() const { return controlPort; }
  const Certificates& Certs() const { return certificates; }
  ChildProcess& Process() { return process; }

  // Restores the defaults, turns faults off and clears the request log.
  [[nodiscard]] std::expected<void, Error> Reset() const;
  // What the three GETs are answered with: a status and a body, served as given.
  [[nodiscard]] std::expected<void, Error> SetSession(std::string_view body,
                                                      int status = 200) const;
  [[nodiscard]] std::expected<void, Error> SetChampion(std::string_view body,
                                                       int status = 200) const;
  [[nodiscard]] std::expected<void, Error> SetInputSettings(std::string_view body,
                                                            int status = 200) const;
  // The session becomes the lobby document with "phase" set to `phase`.
  [[nodiscard]] std::expected<void, Error> SetPhase(std::string_view phase) const;
  // The session answer becomes the client's "no session" answer (404).
  [[nodiscard]] std::expected<void, Error> SetNoSession() const;
  // The input-settings document as it is now, after any PATCHes merged into it.
  [[nodiscard]] std::expected<std::string, Error> InputSettings() const;
  // The status line the PATCH is answered with: "204", or "500 Odd Reason".
  [[nodiscard]] std::expected<void, Error> SetPatchStatus(std::string_view statusLine) const;
  // The body the PATCH is answered with (empty by default).
  [[nodiscard]] std::expected<void, Error> SetPatchBody(std::string_view body) const;
  // "close": the fake reads each API request and closes the connection without an
  // answer. "none": back to normal.
  [[nodiscard]] std::expected<void, Error> SetFault(std::string_view mode) const;
  // Every API request since the start or the last clearing, in arrival order.
  [[nodiscard]] std::expected<std::vector<FakeRequest>, Error> Requests() const;
  [[nodiscard]] std::expected<void, Error> ClearRequests() const;

  // Closes the API port and cuts every open connection, as a client that quit.
  [[nodiscard]] std::expected<void, Error> StopServing();
  // Serves the API again on `port` (0: a new free port) with `token`, as a client
  // that restarted.
  [[nodiscard]] std::expected<void, Error> StartServing(std::string newToken, int newPort = 0);
  // Ends the process cleanly; fails when it does not end with status 0.
  [[nodiscard]] std::expected<void, Error> Shutdown();

 private:
  [[nodiscard]] std::expected<std::string, Error> control(std::string_view method,
                                                          std::string_view path,
                                                          std::string_view body = {}) const;

  Certificates certificates;
  ChildProcess process;
  std::string token;
  int port;
  int controlPort;
};

// Starts the fake with `token` on `port` (0: a free port), serving with the run's test
// certificates (TestCertificates), and waits until it serves.
[[nodiscard]] std::expected<FakeClient, Error> StartFakeClient(std::string token, int port = 0);

}  // namespace lumo::testutil
