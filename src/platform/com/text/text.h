// UTF-8 and UTF-16 conversions shared inside the runtime.
#pragma once

#include <string>
#include <string_view>

namespace ostrel::com::detail {

// Decodes UTF-8 into UTF-16. Strict mode refuses overlong forms, encoded surrogates and
// values beyond U+10FFFF (returns false); lossy mode puts U+FFFD for each bad sequence.
bool decode_utf8(std::string_view utf8, std::u16string& out, bool lossy);

// Encodes UTF-16 as UTF-8; a lone surrogate becomes U+FFFD.
std::string encode_utf8_lossy(std::u16string_view text);

}  // namespace ostrel::com::detail
