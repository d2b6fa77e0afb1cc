#include "testutil/testutil.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <system_error>

namespace lumo::testutil {

TempDir::~TempDir() {
  if (!path.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
}

TempDir::TempDir(TempDir&& other) noexcept : path(std::move(other.path)) {
  other.path.clear();
}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    if (!path.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
    path = std::move(other.path);
    other.path.clear();
  }
  return *this;
}

std::expected<TempDir, Error> NewTempDir() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) {
    return std::unexpected(Errorf("no temporary directory: %s", ec.message()));
  }
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; attempt++) {
    std::filesystem::path path = base / fmt::sprintf("lumo-test-%016x", random());
    if (std::filesystem::create_directory(path, ec)) {
      return TempDir(path);
    }
    if (ec) {
      return std::unexpected(Errorf("cannot make %s: %s", path.string(), ec.message()));
    }
  }
  return std::unexpected(Errorf("cannot make a temporary directory in %s", base.string()));
}

std::expected<Certificates, Error> MakeCertificates(const std::filesystem::path& dir) {
  Certificates certs{dir / "ca.pem", dir / "server.pem", dir / "server-key.pem"};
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

std::string PythonProgram() {
  std::error_code ec;
  if (std::filesystem::exists("/usr/bin/python3", ec)) {
    return "/usr/bin/python3";
  }
  return "python3";
}

std::filesystem::path SourceDir() {
  return LUMO_TESTUTIL_SOURCE_DIR;
}

}  // namespace lumo::testutil
