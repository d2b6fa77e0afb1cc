// The fake static-data service (tests/fakedatadragon.py) as a child process, set up
// from C++ through its standard input. It serves over HTTPS on 127.0.0.1 with the
// run's test certificates; see the top of tests/fakedatadragon.py for what it serves
// and for the options that shape its answers.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "errors/error.h"
#include "testutil/testutil.h"

namespace lumo::testutil {

// A running fake static-data service. One thread at a time may call Configure.
// Destroying the value ends the process.
class FakeDataDragon {
 public:
  FakeDataDragon(ChildProcess process, std::string url, std::string caFile);
  ~FakeDataDragon();
  FakeDataDragon(FakeDataDragon&& other) noexcept;
  FakeDataDragon& operator=(FakeDataDragon&& other) noexcept;

  // The service's base address, "https://127.0.0.1:PORT/".
  const std::string& URL() const { return url; }
  // The test authority's certificate: trust it to reach the service.
  const std::string& CAFile() const { return caFile; }

  // Puts the fake back into the state it started in, forgets the requests it
  // recorded, then applies `options`: command-line words of the fake's options that
  // shape the answers, e.g. {"--versions-body", "[]", "--fail", "champions=close"}.
  // Fails when the fake refuses the options or does not answer.
  [[nodiscard]] std::expected<void, Error> Configure(const std::vector<std::string>& options);

 private:
  void stop();

  ChildProcess process;
  std::string url;
  std::string caFile;
};

// Starts the fake with the command-line `options` (the answer options above) and
// waits until it serves.
[[nodiscard]] std::expected<FakeDataDragon, Error> StartFakeDataDragon(
    const std::vector<std::string>& options = {});

}  // namespace lumo::testutil
