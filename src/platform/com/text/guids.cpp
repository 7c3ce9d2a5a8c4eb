// Class identifiers as text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <string>

#include "ostrel/com/api.h"
#include "text/guid_text.h"

namespace ostrel::com::detail {

// The first three fields are written as numbers, highest digit first, and Data4 byte by byte in
// memory order, its first two bytes forming the fourth group.
std::u16string guid_text(REFGUID guid) {
  static const char16_t digits[] = u"0123456789ABCDEF";
  std::u16string text;
  text.reserve(38);
  auto put = [&](uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) text.push_back(digits[(value >> (4 * i)) & 0xF]);
  };
  text.push_back(u'{');
  put(guid.Data1, 8);
  text.push_back(u'-');
  put(guid.Data2, 4);
  text.push_back(u'-');
  put(guid.Data3, 4);
  text.push_back(u'-');
  put(guid.Data4[0], 2);
  put(guid.Data4[1], 2);
  text.push_back(u'-');
  for (int i = 2; i < 8; ++i) put(guid.Data4[i], 2);
  text.push_back(u'}');
  return text;
}

bool parse_guid(std::u16string_view text, GUID& guid) {
  // With 38 characters ensured here, the 32 digits and 4 dashes read below end at index 36, so
  // `hex` and `dash` need no bounds checks of their own.
  if (text.size() != 38 || text.front() != u'{' || text.back() != u'}') return false;
  size_t i = 1;
  auto hex = [&](int count, uint64_t& value) {
    value = 0;
    for (int k = 0; k < count; ++k, ++i) {
      char16_t c = text[i];
      int digit;
      if (c >= u'0' && c <= u'9')
        digit = c - u'0';
      else if (c >= u'a' && c <= u'f')
        digit = c - u'a' + 10;
      else if (c >= u'A' && c <= u'F')
        digit = c - u'A' + 10;
      else
        return false;
      value = value << 4 | static_cast<uint64_t>(digit);
    }
    return true;
  };
  auto dash = [&] { return text[i++] == u'-'; };
  uint64_t v;
  GUID g{};
  if (!hex(8, v)) return false;
  g.Data1 = static_cast<uint32_t>(v);
  if (!dash() || !hex(4, v)) return false;
  g.Data2 = static_cast<uint16_t>(v);
  if (!dash() || !hex(4, v)) return false;
  g.Data3 = static_cast<uint16_t>(v);
  if (!dash()) return false;
  for (int k = 0; k < 8; ++k) {
    // The last dash stands inside Data4, between its second and third bytes.
    if (k == 2 && !dash()) return false;
    if (!hex(2, v)) return false;
    g.Data4[k] = static_cast<uint8_t>(v);
  }
  // Assigned only once the whole text has been read, so a failed parse leaves the caller's `guid`
  // untouched.
  guid = g;
  return true;
}

}  // namespace ostrel::com::detail

extern "C" {

// Capacity and result count UTF-16 units including the NUL: a buffer of 39 succeeds and returns
// 39, while one of 38 gets 0 and is not written to.
INT StringFromGUID2(REFGUID guid, LPOLESTR buffer, INT capacity) {
  std::u16string text = ostrel::com::detail::guid_text(guid);
  if (!buffer || capacity < static_cast<INT>(text.size() + 1)) return 0;
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  return static_cast<INT>(text.size() + 1);
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (!clsid) return E_INVALIDARG;
  // A null text is not an error: it reads as the all-zero identifier.
  if (!text) {
    *clsid = CLSID{};
    return S_OK;
  }
  std::u16string_view view(text);
  // An opening brace commits the text to the GUID form; if it is malformed, the call fails here
  // without trying it as a programmatic identifier.
  if (!view.empty() && view.front() == u'{') {
    if (ostrel::com::detail::parse_guid(view, *clsid)) return S_OK;
    *clsid = CLSID{};
    return CO_E_CLASSSTRING;
  }
  // As on the platform, a text that is not in braces is taken for a programmatic identifier.
  return CLSIDFromProgID(text, clsid);
}

}  // extern "C"
