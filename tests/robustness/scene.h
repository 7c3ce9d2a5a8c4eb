// What the robustness tests share: a control on a test site whose service is the recording,
// failing double over the real service, with file fixtures in a fresh temporary folder, and a
// fingerprint of a tree on disk to tell whether anything in it was changed.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "container_doubles.h"
#include "ostrel/com/bstr.h"
#include "ostrel/com/error.h"
#include "service_double.h"
#include "temp_dir.h"
#include "test_quorvane.h"

namespace ostrel::testing {

// One control with its own fixture folder and service double. The double's registry file
// lives in the folder's root, so fixtures go into subfolders.
struct Scene {
  Scene();
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  void put_FileName(const std::string& path);
  void put_FolderName(const std::string& path);
  void put_FileCopyReceiver(const std::string& path);
  void put_FileMoveReceiver(const std::string& path);
  void put_FolderCopyReceiver(const std::string& path);
  void put_FolderMoveReceiver(const std::string& path);

  TempDir temp;
  ServiceDouble service;
  com::ComPtr<TestSite> site = TestSite::create();
  com::ComPtr<TestQuorvane> control = TestQuorvane::create();
};

// Runs `member`; the failure that reached the host, if any.
struct HostOutcome {
  bool failed = false;
  HRESULT code = S_OK;
  std::u16string description;
};
HostOutcome run_member(const std::function<void()>& member);

// What a tree holds, links not followed: for each path below the root ("" for the root
// itself), its kind, its bytes (a link: its target), its permission bits and its stored DOS
// flags. Two equal fingerprints mean nothing in the tree was added, removed or changed.
struct ItemPrint {
  char kind = '?';  // 'f' file, 'd' folder, 'l' link
  std::string content;
  unsigned mode = 0;
  std::string stored_flags;
  friend bool operator==(const ItemPrint&, const ItemPrint&) = default;
};
using TreePrint = std::map<std::string, ItemPrint>;
TreePrint fingerprint(const std::string& root);

// A recorded call taken apart: "CopyFile(a, b\, True)" is CopyFile with three arguments.
struct CallText {
  std::string name;
  std::vector<std::string> arguments;
};
CallText split_call(const std::string& call);

// A path as the service may report it ("\" or "/", runs of them, drive C: for the root that
// it maps by default), in one spelling: the POSIX one.
std::string normal_path(std::string_view path);

// Bytes that make each file of a fixture recognisable, so a mix of two versions shows.
std::string pattern_bytes(size_t size, char seed);

}  // namespace ostrel::testing
