/*
 * Helpers for tests. TempDir owns a directory that is removed with all its contents when the value
 * ends, and NewTempDir makes one under a random name. GetEnv, SetEnv and ScopedEnv read, change
 * and restore environment variables. JSONString quotes text for JSON, while PythonProgram and
 * SourceDir locate the interpreter and the source tree.
 */
#include "testutil/testutil.h"

#include <stdlib.h>

#include <cstdlib>
#include <random>
#include <system_error>

namespace lumo::testutil {

TempDir::~TempDir() {
  if (!path.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
}

// The moved-from path is cleared so that its destructor removes nothing.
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
  // create_directory returns false with no error when the name already exists, so a collision
  // simply tries another name; any real error stops at once, and 100 collisions fail.
  for (int attempt = 0; attempt < 100; attempt++) {
    // E.g. "lumo-test-" followed by the 16 hex digits of one 64-bit random value.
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

std::optional<std::string> GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

void SetEnv(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // An empty value removes the variable.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

// saved records the value before any change, absence included, so the destructor restores it or
// removes the variable.
ScopedEnv::ScopedEnv(std::string name) : name(std::move(name)), saved(GetEnv(this->name)) {}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : ScopedEnv(std::move(name)) {
  SetEnv(this->name, value);
}

ScopedEnv::~ScopedEnv() {
  SetEnv(name, saved);
}

std::string JSONString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::sprintf("\\u%04x", static_cast<int>(c));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string PythonProgram() {
  std::error_code ec;
  // The fixed path is used when it exists; otherwise the bare name relies on a lookup through
  // PATH.
  if (std::filesystem::exists("/usr/bin/python3", ec)) {
    return "/usr/bin/python3";
  }
  return "python3";
}

std::filesystem::path SourceDir() {
  return LUMO_TESTUTIL_SOURCE_DIR;
}

}  // namespace lumo::testutil
