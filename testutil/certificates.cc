// Test certificates made with the openssl command (POSIX hosts: it runs openssl as a
// child process).
#include <fstream>
#include <mutex>
#include <optional>
#include <random>

#include "testutil/testutil.h"

namespace lumo::testutil {

std::expected<Certificates, Error> MakeCertificates(const std::filesystem::path& dir) {
  Certificates certs{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  std::filesystem::path caKey = dir / "ca-key.pem";
  std::filesystem::path request = dir / "server.csr";
  std::filesystem::path extensions = dir / "server-ext.cnf";
  {
    std::ofstream out(extensions);
    out << "basicConstraints=critical,CA:FALSE\n"
           "keyUsage=critical,digitalSignature,keyEncipherment\n"
           "extendedKeyUsage=serverAuth\n"
           "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
    if (!out.flush()) {
      return std::unexpected(Errorf("cannot write %s", extensions.string()));
    }
  }
  std::random_device seed;
  std::string serial = std::to_string(std::uniform_int_distribution<uint32_t>(1)(seed));
  const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                       "-nodes"};
  std::vector<std::vector<std::string>> commands = {
      {"req", "-x509"},
      {"req", "-new"},
      {"x509", "-req", "-in", request.string(), "-CA", certs.CAFile.string(), "-CAkey",
       caKey.string(), "-set_serial", serial, "-days", "30", "-extfile", extensions.string(),
       "-out", certs.ServerCert.string()},
  };
  commands[0].insert(commands[0].end(), ec.begin(), ec.end());
  commands[0].insert(commands[0].end(),
                     {"-keyout", caKey.string(), "-out", certs.CAFile.string(), "-days", "30",
                      "-subj", "/CN=Lumo Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                      "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  commands[1].insert(commands[1].end(), ec.begin(), ec.end());
  commands[1].insert(commands[1].end(), {"-keyout", certs.ServerKey.string(), "-out",
                                         request.string(), "-subj", "/CN=127.0.0.1"});
  for (const std::vector<std::string>& args : commands) {
    auto ran = RunCommand("openssl", args);
    if (!ran) {
      return std::unexpected(ran.error());
    }
  }
  return certs;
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
