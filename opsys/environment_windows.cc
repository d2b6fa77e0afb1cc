/*
 * Reads an environment variable through the wide Windows API, converting the name to UTF-16 and
 * the value back to UTF-8; a name that cannot be converted, or a variable that is not set, gives
 * empty text.
 */
#include <windows.h>

#include <expected>
#include <string>

#include "opsys/environment.h"
#include "opsys/utf16.h"

namespace lumo::opsys {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16");

std::string EnvironmentVariable(const std::string& name) {
  std::expected<std::u16string, Error> wideName = Utf8ToUtf16(name);
  if (!wideName) {
    return std::string();
  }
  const wchar_t* key = reinterpret_cast<const wchar_t*>(wideName->c_str());
  DWORD size = GetEnvironmentVariableW(key, nullptr, 0);
  if (size == 0) {
    return std::string();
  }
  std::u16string value(size, u'\0');
  size = GetEnvironmentVariableW(key, reinterpret_cast<wchar_t*>(value.data()), size);
  // The second call counts without the terminating null, so this resize drops it; for the value
  // "ab" the first call gives 3 and the second gives 2.
  value.resize(size);
  return Utf16ToUtf8(value);
}

}  // namespace lumo::opsys
