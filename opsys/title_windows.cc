/*
 * Sets the console title to WindowTitle(version), converted from UTF-8 to UTF-16. It returns false
 * when the conversion fails or SetConsoleTitleW reports failure.
 */
#include <windows.h>

#include <expected>
#include <string>

#include "errors/error.h"
#include "opsys/title.h"
#include "opsys/utf16.h"

namespace lumo::opsys {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16");

bool ShowTitle(std::string_view version) {
  std::expected<std::u16string, Error> title = Utf8ToUtf16(WindowTitle(version));
  if (!title) {
    return false;
  }
  return SetConsoleTitleW(reinterpret_cast<const wchar_t*>(title->c_str())) != 0;
}

}  // namespace lumo::opsys
