// Test certificates. How a test CA and its server certificate are made lives in one
// place, tests/testcerts.py, which the Python fakes import and these functions run.
#include <mutex>
#include <optional>

#include "testutil/testutil.h"

namespace lumo::testutil {

std::expected<Certificates, Error> MakeCertificates(const std::filesystem::path& dir) {
  auto made = RunCommand(PythonProgram(),
                         {(SourceDir() / "tests" / "testcerts.py").string(), dir.string()});
  if (!made) {
    return std::unexpected(made.error());
  }
  return Certificates{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
}

std::expected<Certificates, Error> TestCertificates() {
  if (std::optional<std::string> shared = GetEnv("LUMO_TEST_CERTS"); shared && !shared->empty()) {
    std::filesystem::path dir(*shared);
    Certificates certs{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
    std::error_code ec;
    if (std::filesystem::exists(certs.CAFile, ec) &&
        std::filesystem::exists(certs.ServerCert, ec) &&
        std::filesystem::exists(certs.ServerKey, ec)) {
      return certs;
    }
  }
  // Made once, kept until the process ends.
  static std::mutex mu;
  static std::optional<TempDir> dir;
  static std::optional<Certificates> made;
  std::lock_guard<std::mutex> lock(mu);
  if (!made) {
    auto fresh = NewTempDir();
    if (!fresh) {
      return std::unexpected(fresh.error());
    }
    auto certs = MakeCertificates(fresh->Path());
    if (!certs) {
      return std::unexpected(certs.error());
    }
    dir.emplace(std::move(*fresh));
    made = *certs;
  }
  return *made;
}

}  // namespace lumo::testutil
