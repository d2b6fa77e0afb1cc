// Converting text between UTF-8, the program's own form, and UTF-16, the form the wide
// Windows calls take. Plain text work, built and tested on every platform.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "errors/error.h"

namespace lumo::opsys {

// The UTF-16 form of the UTF-8 text `text`. Fails with "invalid UTF-8 text" on bytes that
// are not UTF-8 (overlong forms and encoded surrogates included).
[[nodiscard]] std::expected<std::u16string, Error> Utf8ToUtf16(std::string_view text);

// The UTF-8 form of the UTF-16 text `text`; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace lumo::opsys
