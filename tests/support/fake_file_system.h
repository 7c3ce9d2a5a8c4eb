// A small in-memory service to put behind the ServiceDouble when a test wants answers that
// no fixture on disk gives. It knows files and folders by their exact path text; GetFolder
// also finds a folder named with trailing backslashes. Whatever it does not model fails
// with E_NOTIMPL.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "ostrel/com/ptr.h"
#include "ostrel/fs/file_system.h"

namespace ostrel::testing {

struct FakeItems {
  std::map<std::u16string, LONG> files;    // path -> attributes
  std::map<std::u16string, LONG> folders;  // path -> attributes
};

// Each service object made shares `items`, so a test can change them between calls.
com::ComPtr<fs::IFileSystem> make_fake_file_system(std::shared_ptr<FakeItems> items);

}  // namespace ostrel::testing
