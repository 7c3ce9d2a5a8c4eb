// The host's property-bag file reader on arbitrary bytes. A file it accepts must be written
// back to a file that reads to the same bag, unless the writer refuses the bag with its own
// error, since the host saves what it loaded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/bag_file.h"
#include "fuzz_check.h"

using namespace ostrel;

namespace {

bool same(const hostkit::BagFile& a, const hostkit::BagFile& b) {
  if (a.name != b.name || a.entries.size() != b.entries.size()) return false;
  for (size_t i = 0; i < a.entries.size(); ++i)
    if (a.entries[i].key != b.entries[i].key || a.entries[i].value != b.entries[i].value)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  hostkit::BagFile bag;
  try {
    bag = hostkit::parse_bag_file(text);
  } catch (const hostkit::BagFileError&) {
    return 0;
  }
  std::string written;
  try {
    written = hostkit::format_bag_file(bag);
  } catch (const hostkit::BagFileError&) {
    return 0;  // a bag the file cannot carry faithfully is refused, not written lossily
  }
  hostkit::BagFile again;
  try {
    again = hostkit::parse_bag_file(written);
  } catch (const hostkit::BagFileError&) {
    fuzz::require(false, "the reader accepts what the writer writes");
  }
  fuzz::require(same(bag, again), "a bag survives being written and read again");
  return 0;
}
