// The stored DOS flags in the extended attribute user.DOSATTRIB.
//
// Two forms exist on disk. The text form is "0x" and hex digits, optionally NUL-terminated,
// which Samba and Wine both read and which this service writes. Samba's binary form is an
// NDR blob: a NUL-terminated hex text (often empty), padding to 2, the version as a 16-bit
// little-endian number twice (the union's level repeats it), padding to 4, then the version's
// record. The attribute sits at offset 0 of the record for versions 1 and 0xFFFF and at
// offset 4 for versions 2 to 5, after a word of flags (for 3 to 5 bit 0 says the attribute
// is valid). The parsers take bytes so that they can be tried on anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::scripting {

struct DosAttrib {
  uint32_t attrib = 0;
  bool binary = false;
  // The binary form's parts, kept so that a write changes only the attribute.
  std::string hex;  // the leading text, without its NUL
  uint16_t version = 0;
  std::string record;  // the version's record, everything after the header
};

// nullopt for bytes in neither form (or a binary form too short for its version).
std::optional<DosAttrib> parse_dos_attrib(std::string_view bytes);

// The text form of `attrib`: "0x22".
std::string dos_attrib_text(uint32_t attrib);

// `stored` with its attribute replaced, in the same form.
std::string encode_dos_attrib(const DosAttrib& stored, uint32_t attrib);

}  // namespace ostrel::scripting
