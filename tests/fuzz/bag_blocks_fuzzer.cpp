// The form-file reader (bag blocks one after another) on arbitrary bytes. A form it accepts
// must be written back to a form that reads to the same blocks, unless the writer refuses a
// block with its own error, since the workbench saves what it opened.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/bag_blocks.h"
#include "fuzz_check.h"

using namespace ostrel;

namespace {

bool same(const std::vector<hostkit::BagFile>& a, const std::vector<hostkit::BagFile>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].entries.size() != b[i].entries.size()) return false;
    for (size_t j = 0; j < a[i].entries.size(); ++j)
      if (a[i].entries[j].key != b[i].entries[j].key ||
          a[i].entries[j].value != b[i].entries[j].value)
        return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<hostkit::BagFile> blocks;
  try {
    blocks = hostkit::parse_bag_blocks(text);
  } catch (const hostkit::BagFileError&) {
    return 0;
  }
  fuzz::require(!blocks.empty(), "an accepted form holds a block");
  std::string written;
  try {
    written = hostkit::format_bag_blocks(blocks);
  } catch (const hostkit::BagFileError&) {
    return 0;
  }
  std::vector<hostkit::BagFile> again;
  try {
    again = hostkit::parse_bag_blocks(written);
  } catch (const hostkit::BagFileError&) {
    fuzz::require(false, "the reader accepts what the writer writes");
  }
  fuzz::require(same(blocks, again), "a form survives being written and read again");
  return 0;
}
