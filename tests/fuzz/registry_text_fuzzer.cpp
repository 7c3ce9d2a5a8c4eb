// The registry file's reader on arbitrary bytes. A text it accepts must come back as the same
// hive after it is written out and read again, since every registry write goes that way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "ostrel/com/error.h"
#include "ostrel/com/registry.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  com::registry::Hive hive;
  try {
    hive = com::registry::parse(text, "fuzz.reg");
  } catch (const com::ComError& e) {
    fuzz::require(e.code() == REGDB_E_READREGDB, "a refused file reports REGDB_E_READREGDB");
    return 0;
  }
  const std::string written = com::registry::format(hive);
  com::registry::Hive again;
  try {
    again = com::registry::parse(written, "written.reg");
  } catch (const com::ComError&) {
    fuzz::require(false, "the reader accepts what the writer writes");
  }
  fuzz::require(again == hive, "a hive survives being written and read again");
  // The queries walk what the parser built; a few keys tell as much as all of them, and each
  // listing scans the whole hive.
  const std::vector<std::u16string> keys = hive.keys();
  for (size_t i = 0; i < keys.size() && i < 8; ++i) {
    const std::u16string& key = keys[i];
    fuzz::require(hive.has_key(key), "every listed key is found");
    for (const auto& [name, value] : hive.values(key))
      fuzz::require(hive.value(key, name) == value, "every listed value is found");
    hive.subkeys(key);
  }
  return 0;
}
