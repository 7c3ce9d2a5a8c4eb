// The resource directory reader on arbitrary bytes: the runtime reads it from library files
// that it has not loaded, so they may be anything. A directory it accepts must encode and
// decode again to the same resources.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "ostrel/com/error.h"
#include "ostrel/com/resources.h"

using namespace ostrel;

namespace {

bool same(const std::vector<com::Resource>& a, const std::vector<com::Resource>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].type != b[i].type || a[i].id != b[i].id || a[i].bytes != b[i].bytes) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<com::Resource> items;
  try {
    items = com::decode_resource_directory(data, size);
  } catch (const com::ComError&) {
    return 0;
  }
  std::vector<uint8_t> encoded;
  try {
    encoded = com::encode_resource_directory(items);
  } catch (const com::ComError&) {
    fuzz::require(false, "a decoded directory can be encoded");
  }
  std::vector<com::Resource> again;
  try {
    again = com::decode_resource_directory(encoded.data(), encoded.size());
  } catch (const com::ComError&) {
    fuzz::require(false, "an encoded directory decodes");
  }
  fuzz::require(same(items, again), "a directory survives encoding and decoding");
  return 0;
}
