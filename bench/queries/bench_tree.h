// The benchmark tree: 100,000 files in 2,000 folders (40 folders of 49 subfolders each, 50
// files in every folder), file sizes spread from 0 to 4,095 bytes.
#pragma once

#include <cstdint>
#include <string>

namespace ostrel::bench {

// Makes the tree under `root` (which must not exist yet); returns the total of file sizes.
uint64_t MakeTree(const std::string& root);

// One folder of `files` files with the same spread of sizes: the walk splits it between its
// workers. Returns the total of file sizes.
uint64_t MakeFlatFolder(const std::string& root, int files);

}  // namespace ostrel::bench
