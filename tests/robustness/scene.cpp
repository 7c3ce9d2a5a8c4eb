/*
 * Puts a control on a test site over the recording service, passes UTF-8 paths to its properties,
 * and turns the outcome of a member into plain values that a test can compare. The state of the
 * disk becomes a map by relative path, which a test takes before and after a run. Recorded calls
 * are split into name and arguments, and their paths reduced to one spelling, so that they match
 * paths built from the fixture folder.
 */
#include "scene.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>

namespace ostrel::testing {

Scene::Scene() {
  service.install(temp);
  control->SetSite(site.get());
}

Scene::~Scene() {
  // Runs before the fields are destroyed, so the site and the service still exist while the
  // control is detached.
  control->SetSite(nullptr);
}

namespace {
com::Bstr text(const std::string& utf8) {
  return com::Bstr::from_utf8(utf8);
}
}  // namespace

void Scene::put_FileName(const std::string& path) {
  control->put_FileName(text(path).get());
}
void Scene::put_FolderName(const std::string& path) {
  control->put_FolderName(text(path).get());
}
void Scene::put_FileCopyReceiver(const std::string& path) {
  control->put_FileCopyReceiver(text(path).get());
}
void Scene::put_FileMoveReceiver(const std::string& path) {
  control->put_FileMoveReceiver(text(path).get());
}
void Scene::put_FolderCopyReceiver(const std::string& path) {
  control->put_FolderCopyReceiver(text(path).get());
}
void Scene::put_FolderMoveReceiver(const std::string& path) {
  control->put_FolderMoveReceiver(text(path).get());
}

// Only a ComError counts as a failure of the member; another exception passes through to the test.
HostOutcome run_member(const std::function<void()>& member) {
  HostOutcome outcome;
  try {
    member();
  } catch (const com::ComError& e) {
    outcome.failed = true;
    outcome.code = e.code();
    outcome.description = e.description();
  }
  return outcome;
}

namespace {

ItemPrint print_of(const std::filesystem::path& path) {
  ItemPrint item;
  struct stat st {};
  // An item that cannot be examined keeps the kind '?'.
  if (lstat(path.c_str(), &st) != 0) return item;
  item.mode = st.st_mode & 07777;
  if (S_ISLNK(st.st_mode)) {
    item.kind = 'l';
    item.content = std::filesystem::read_symlink(path).string();
    return item;
  }
  item.kind = S_ISDIR(st.st_mode) ? 'd' : 'f';
  if (item.kind == 'f') item.content = read_file(path);
  char flags[256];
  const ssize_t n = lgetxattr(path.c_str(), "user.DOSATTRIB", flags, sizeof flags);
  if (n > 0) item.stored_flags.assign(flags, static_cast<size_t>(n));
  return item;
}

}  // namespace

TreePrint fingerprint(const std::string& root) {
  TreePrint tree;
  namespace fs = std::filesystem;
  std::error_code error;
  if (!fs::exists(fs::symlink_status(root, error))) return tree;
  tree[""] = print_of(root);
  if (tree[""].kind != 'd') return tree;
  for (fs::recursive_directory_iterator it(root, error), end; it != end; it.increment(error))
    tree[fs::relative(it->path(), root).string()] = print_of(it->path());
  return tree;
}

CallText split_call(const std::string& call) {
  CallText out;
  const size_t open = call.find('(');
  out.name = call.substr(0, open);
  if (open == std::string::npos) return out;
  // Drops both parentheses: "GetFile(a)" has open = 7 and size 10, which leaves one character.
  // "F()" yields a single empty argument.
  const std::string rest = call.substr(open + 1, call.size() - open - 2);
  for (size_t at = 0;;) {
    const size_t comma = rest.find(", ", at);
    out.arguments.push_back(rest.substr(at, comma - at));
    if (comma == std::string::npos) break;
    at = comma + 2;
  }
  return out;
}

std::string normal_path(std::string_view path) {
  if (path.size() >= 2 && (path[0] == 'C' || path[0] == 'c') && path[1] == ':')
    path.remove_prefix(2);
  std::string out;
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  // A lone "/" stays, while "C:\a\\b\" ends as "/a/b".
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string pattern_bytes(size_t size, char seed) {
  std::string bytes(size, '\0');
  // Offsets run from 0 to 60: i = 1 gives 7, i = 9 gives 63 % 61 = 2. The i / 251 term shifts the
  // 61-byte cycle.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + (i * 7 + i / 251) % 61);
  return bytes;
}

}  // namespace ostrel::testing
