// Resources carried by a library file: a directory of (type, identifier) -> bytes.
//
// A library keeps its directory in the ELF section ".ostrel_rsrc" and exports it under the
// symbol OstrelResourceDirectory. The runtime reads it from the file without loading the
// library, so inspecting an untrusted file runs none of its code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/com/api.h"

namespace ostrel::com {

// Resource types in use: "TYPELIB", "BITMAP", "VERSION", "PICTURE".
struct Resource {
  std::string type;
  uint32_t id = 0;
  std::vector<uint8_t> bytes;
};

// Encodes and decodes the directory's bytes. decode throws ComError (ERROR_BAD_FORMAT as a
// status) with a description naming what is wrong.
OSTREL_COM_API std::vector<uint8_t> encode_resource_directory(const std::vector<Resource>& items);
OSTREL_COM_API std::vector<Resource> decode_resource_directory(const uint8_t* data, size_t size);

// Reads the directory of a library file; throws ComError when the file cannot be read or
// carries no directory.
OSTREL_COM_API std::vector<Resource> read_library_resources(const std::string& library_path);

// One resource of a library file; throws ComError (TYPE_E_ELEMENTNOTFOUND) when absent.
OSTREL_COM_API std::vector<uint8_t> read_library_resource(const std::string& library_path,
                                                          std::string_view type, uint32_t id);

}  // namespace ostrel::com
