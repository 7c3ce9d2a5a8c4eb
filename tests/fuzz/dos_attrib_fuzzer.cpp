// The reader of the stored DOS flags (user.DOSATTRIB) on arbitrary bytes: hex text and Samba's
// binary forms. Whatever it accepts must take a new attribute and read back with exactly that
// attribute and in the same form, since a write keeps the stored form and its other fields.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "items/dos_attrib.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first four bytes choose the attribute to write back; the rest is the stored value.
  uint32_t wanted = 0;
  if (size >= 4) {
    std::memcpy(&wanted, data, 4);
    data += 4;
    size -= 4;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<scripting::DosAttrib> stored = scripting::parse_dos_attrib(bytes);

  const std::optional<scripting::DosAttrib> text =
      scripting::parse_dos_attrib(scripting::dos_attrib_text(wanted));
  fuzz::require(text && text->attrib == wanted && !text->binary, "the text form reads back");
  if (!stored) return 0;

  const std::string rewritten = scripting::encode_dos_attrib(*stored, wanted);
  const std::optional<scripting::DosAttrib> again = scripting::parse_dos_attrib(rewritten);
  fuzz::require(again.has_value(), "a rewritten value reads back");
  fuzz::require(again->attrib == wanted, "a rewritten value holds the new attribute");
  fuzz::require(again->binary == stored->binary, "a rewrite keeps the stored form");
  if (stored->binary) {
    fuzz::require(again->version == stored->version, "a rewrite keeps the version");
    // Samba's leading text mirrors the attribute: where there is one, it follows the change.
    fuzz::require(again->hex.empty() == stored->hex.empty(), "a rewrite keeps the text's place");
    fuzz::require(again->hex.empty() || again->hex == scripting::dos_attrib_text(wanted),
                  "the leading text holds the new attribute");
    fuzz::require(again->record.size() == stored->record.size(), "a rewrite keeps the record");
  }
  return 0;
}
