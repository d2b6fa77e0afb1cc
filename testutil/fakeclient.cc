/*
 * Runs tests/fakeclient.py as a Python child process that serves with the test server certificate
 * and key, and steers it through a plain HTTP control port on 127.0.0.1. StartFakeClient starts
 * the script and waits for its "ready <port> <control port>" line, then builds a FakeClient that
 * owns the process. Every setter and query on FakeClient goes through control, which sends one
 * libcurl request to the control port. Requests fetches the fake's JSON log of the requests it
 * received and turns it into FakeRequest values. A nonzero controlPort marks a FakeClient that
 * still owns a live fake: the destructor and move assignment terminate it, a move zeroes the
 * source, and Shutdown zeroes it once the process has ended.
 */
#include "testutil/fakeclient.h"

#include <signal.h>
#include <simdjson.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "fetch/fetch.h"
#include "text/case.h"

namespace lumo::testutil {
namespace {

// Covers the Python start-up and the wait for the ready line, which can be slow under load.
constexpr std::chrono::seconds startTimeout(30);
// Bounds both Terminate in the destructor and the wait for the process after /shutdown.
constexpr std::chrono::seconds stopTimeout(10);

// The log must be a JSON array of objects, each with method, path, version, body, connection,
// authorized and headers, where headers is an array of [name, value] pairs; one missing or
// mistyped field fails the whole log.
std::expected<std::vector<FakeRequest>, Error> parseRequests(const std::string& text) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (auto error = parser.parse(text).get(root); error) {
    return std::unexpected(Errorf("request log: %s", simdjson::error_message(error)));
  }
  simdjson::dom::array entries;
  if (auto error = root.get_array().get(entries); error) {
    return std::unexpected(Errorf("request log: %s", simdjson::error_message(error)));
  }
  std::vector<FakeRequest> requests;
  for (simdjson::dom::element entry : entries) {
    FakeRequest r;
    std::string_view method, path, version, body;
    int64_t connection = 0;
    bool authorized = false;
    simdjson::dom::array headers;
    // Each step runs only while no error has occurred, so the first failure is the one reported.
    simdjson::error_code error = simdjson::SUCCESS;
    if (!error) {
      error = entry["method"].get(method);
    }
    if (!error) {
      error = entry["path"].get(path);
    }
    if (!error) {
      error = entry["version"].get(version);
    }
    if (!error) {
      error = entry["body"].get(body);
    }
    if (!error) {
      error = entry["connection"].get(connection);
    }
    if (!error) {
      error = entry["authorized"].get(authorized);
    }
    if (!error) {
      error = entry["headers"].get(headers);
    }
    for (simdjson::dom::element header : headers) {
      if (error) {
        break;
      }
      std::string_view name, value;
      if (!error) {
        error = header.at(0).get(name);
      }
      if (!error) {
        error = header.at(1).get(value);
      }
      r.Headers.emplace_back(name, value);
    }
    if (error) {
      return std::unexpected(Errorf("request log: %s", simdjson::error_message(error)));
    }
    // The string_views point into the parser's buffer, which dies with the parser at return, so
    // they are copied into owned strings here.
    r.Method = method;
    r.Path = path;
    r.Version = version;
    r.Body = body;
    r.Connection = connection;
    r.Authorized = authorized;
    requests.push_back(std::move(r));
  }
  return requests;
}

// Reads the number after `key` in a small JSON answer such as {"port": 1234}.
std::expected<int, Error> numberAfter(const std::string& text, std::string_view key) {
  size_t at = text.find(key);
  int value = 0;
  if (at == std::string::npos ||
      std::sscanf(text.c_str() + at + key.size(), "\": %d", &value) != 1) {
    return std::unexpected(Errorf("no %s in %s", key, text));
  }
  return value;
}

}  // namespace

// Names are compared ASCII case-insensitively and the first match wins, so a later header with the
// same name is never returned.
std::optional<std::string> FakeRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : Headers) {
    if (text::EqualAsciiFold(key, name)) {
      return value;
    }
  }
  return std::nullopt;
}

FakeClient::FakeClient(Certificates certificates, ChildProcess process, std::string token, int port,
                       int controlPort)
    : certificates(std::move(certificates)),
      process(std::move(process)),
      token(std::move(token)),
      port(port),
      controlPort(controlPort) {}

// A zero controlPort means the object was moved from or already shut down, and there is then
// nothing to terminate.
FakeClient::~FakeClient() {
  if (controlPort != 0) {
    (void)process.Terminate(stopTimeout);
  }
}

// Exchanging both ports to 0 keeps the source's destructor from terminating the process that this
// object now owns.
FakeClient::FakeClient(FakeClient&& other) noexcept
    : certificates(std::move(other.certificates)),
      process(std::move(other.process)),
      token(std::move(other.token)),
      port(std::exchange(other.port, 0)),
      controlPort(std::exchange(other.controlPort, 0)) {}

FakeClient& FakeClient::operator=(FakeClient&& other) noexcept {
  if (this != &other) {
    // The fake owned so far is stopped before the other's is taken over, since its ChildProcess is
    // about to be replaced.
    if (controlPort != 0) {
      (void)process.Terminate(stopTimeout);
    }
    certificates = std::move(other.certificates);
    process = std::move(other.process);
    token = std::move(other.token);
    port = std::exchange(other.port, 0);
    controlPort = std::exchange(other.controlPort, 0);
  }
  return *this;
}

// Sends one request to the control port and gives the answer's body, or an error on a transport
// failure or any status but 200. The empty proxy setting makes curl ignore proxies from the
// environment, so loopback requests go straight to the fake, and NOSIGNAL keeps curl from using
// signals for its 30 s timeout in a multithreaded test.
std::expected<std::string, Error> FakeClient::control(std::string_view method,
                                                      std::string_view path,
                                                      std::string_view body) const {
  fetch::Handle curl = fetch::NewHandle();
  if (!curl) {
    return std::unexpected(Error{fetch::noHandleText});
  }
  std::string url = fmt::sprintf("http://127.0.0.1:%d%s", controlPort, path);
  std::string verb(method);
  fetch::Body answer;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, verb.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
  fetch::CollectBody(curl.get(), &answer);
  // A GET carries no body. Every other method sends `body` even when it is empty, with its size
  // given explicitly, so it need not end in a null byte.
  if (method != "GET") {
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) {
    return std::unexpected(
        Errorf("fake client control %s %s: %s", method, path, curl_easy_strerror(code)));
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    return std::unexpected(
        Errorf("fake client control %s %s: status %d: %s", method, path, status, answer.text));
  }
  return std::move(answer.text);
}

namespace {
// Turns a control answer into success or failure, dropping the answer text.
std::expected<void, Error> done(const std::expected<std::string, Error>& answer) {
  if (!answer) {
    return std::unexpected(answer.error());
  }
  return {};
}
}  // namespace

std::expected<void, Error> FakeClient::Reset() const {
  return done(control("POST", "/reset"));
}

// The status goes to the fake as a query parameter beside the body.
std::expected<void, Error> FakeClient::SetSession(std::string_view body, int status) const {
  return done(control("PUT", fmt::sprintf("/session?status=%d", status), body));
}

std::expected<void, Error> FakeClient::SetChampion(std::string_view body, int status) const {
  return done(control("PUT", fmt::sprintf("/champion?status=%d", status), body));
}

std::expected<void, Error> FakeClient::SetInputSettings(std::string_view body, int status) const {
  return done(control("PUT", fmt::sprintf("/input-settings?status=%d", status), body));
}

std::expected<void, Error> FakeClient::SetPhase(std::string_view phase) const {
  return done(control("PUT", "/phase", phase));
}

std::expected<void, Error> FakeClient::SetNoSession() const {
  return done(control("POST", "/no-session"));
}

std::expected<std::string, Error> FakeClient::InputSettings() const {
  return control("GET", "/input-settings");
}

std::expected<void, Error> FakeClient::SetPatchStatus(std::string_view statusLine) const {
  return done(control("PUT", "/patch-status", statusLine));
}

std::expected<void, Error> FakeClient::SetPatchBody(std::string_view body) const {
  return done(control("PUT", "/patch-body", body));
}

std::expected<void, Error> FakeClient::SetFault(std::string_view mode) const {
  return done(control("PUT", "/fault", mode));
}

std::expected<std::vector<FakeRequest>, Error> FakeClient::Requests() const {
  auto answer = control("GET", "/requests");
  if (!answer) {
    return std::unexpected(answer.error());
  }
  return parseRequests(*answer);
}

std::expected<void, Error> FakeClient::ClearRequests() const {
  return done(control("DELETE", "/requests"));
}

std::expected<void, Error> FakeClient::StopServing() {
  return done(control("POST", "/stop"));
}

// The answer's port is taken as the one now served. The token and port are changed only after the
// answer parses, so a failed start leaves the old values.
std::expected<void, Error> FakeClient::StartServing(std::string newToken, int newPort) {
  auto answer =
      control("POST", "/start",
              fmt::sprintf("{\"token\": %s, \"port\": %d}", JSONString(newToken), newPort));
  if (!answer) {
    return std::unexpected(answer.error());
  }
  auto servedPort = numberAfter(*answer, "\"port");
  if (!servedPort) {
    return std::unexpected(servedPort.error());
  }
  port = *servedPort;
  token = std::move(newToken);
  return {};
}

// After the fake has accepted /shutdown, waits for its process to end and expects status 0.
std::expected<void, Error> FakeClient::Shutdown() {
  auto answer = control("POST", "/shutdown");
  if (!answer) {
    return std::unexpected(answer.error());
  }
  auto status = process.Wait(stopTimeout);
  // Cleared even when the wait fails, so the destructor makes no second Terminate attempt. A
  // process still running is killed and reaped when the ChildProcess is destroyed.
  controlPort = 0;
  if (!status) {
    return std::unexpected(status.error());
  }
  if (*status != 0) {
    return std::unexpected(Errorf("the fake client ended with status %d", *status));
  }
  return {};
}

std::expected<FakeClient, Error> StartFakeClient(std::string token, int port) {
  // curl's global setup has to happen before control can make any handle.
  if (!fetch::Start()) {
    return std::unexpected(Error{"curl_global_init failed"});
  }
  auto certs = TestCertificates();
  if (!certs) {
    return std::unexpected(certs.error());
  }
  std::string script = (SourceDir() / "tests" / "fakeclient.py").string();
  auto process = StartChild(
      PythonProgram(), {script, "--token", token, "--cert", certs->ServerCert.string(), "--key",
                        certs->ServerKey.string(), "--port", std::to_string(port)});
  if (!process) {
    return std::unexpected(process.error());
  }
  // Lines before the first one containing "ready " are read and dropped.
  auto ready = process->WaitForLine("ready ", startTimeout);
  if (!ready) {
    return std::unexpected(Errorf("the fake client did not start: %s", ready.error().message));
  }
  int servedPort = 0, controlPort = 0;
  // "ready 8443 8444" gives the served port 8443 and the control port 8444. The served port may
  // differ from the `port` asked for, so the fake's own value is kept.
  if (std::sscanf(ready->c_str(), "ready %d %d", &servedPort, &controlPort) != 2) {
    return std::unexpected(Errorf("the fake client said: %s", *ready));
  }
  return FakeClient(std::move(*certs), std::move(*process), std::move(token), servedPort,
                    controlPort);
}

}  // namespace lumo::testutil
