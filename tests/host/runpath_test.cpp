// No built or installed file lets the loader look for libraries in the working folder: every
// entry of every RUNPATH and RPATH is an absolute folder or anchored at the file's own folder.
// The files are found by walking the build tree and an install tree, and each ELF file's
// dynamic section is read directly.
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

#include "host_fixture.h"

namespace ostrel::host::testing {
namespace {

// An entry that the loader resolves the same whatever the working folder: an absolute folder,
// or "$ORIGIN" / "${ORIGIN}" alone or followed by "/". Everything else is read against the
// working folder: the empty entry (the working folder itself), a relative name, and the other
// substitutions ($LIB, $PLATFORM), which expand to relative text.
bool anchored(std::string_view entry) {
  if (entry.starts_with('/')) return true;
  for (std::string_view origin : {"$ORIGIN", "${ORIGIN}"}) {
    if (!entry.starts_with(origin)) continue;
    std::string_view rest = entry.substr(origin.size());
    return rest.empty() || rest.starts_with('/');
  }
  return false;
}

// The entries of a search path as the loader splits it.
std::vector<std::string> entries_of(std::string_view list) {
  std::vector<std::string> entries;
  for (;;) {
    const size_t colon = list.find(':');
    entries.emplace_back(list.substr(0, colon));
    if (colon == std::string_view::npos) return entries;
    list.remove_prefix(colon + 1);
  }
}

// The file mapped read-only for as long as the object lives.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
      size_ = static_cast<size_t>(st.st_size);
      void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
      if (data != MAP_FAILED) data_ = static_cast<const unsigned char*>(data);
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // The object of type T at `offset`, or null when it does not lie wholly inside the file.
  template <class T>
  const T* at(uint64_t offset, uint64_t index = 0) const {
    const uint64_t start = offset + index * sizeof(T);
    if (!data_ || start < offset || start > size_ || size_ - start < sizeof(T)) return nullptr;
    return reinterpret_cast<const T*>(data_ + start);
  }
  // The NUL-terminated text at `offset`, or nullopt when it runs past the end of the file.
  std::optional<std::string> text(uint64_t offset) const {
    if (!data_ || offset >= size_) return std::nullopt;
    const void* end = std::memchr(data_ + offset, 0, size_ - offset);
    if (!end) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(data_ + offset));
  }

 private:
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

bool is_elf(const std::string& path) {
  char magic[SELFMAG] = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool elf =
      ::read(fd, magic, SELFMAG) == SELFMAG && std::memcmp(magic, ELFMAG, SELFMAG) == 0;
  ::close(fd);
  return elf;
}

// What one ELF file asks the loader to search.
struct SearchPaths {
  bool linked = false;             // an executable or shared object with a dynamic section
  std::vector<std::string> lists;  // each RUNPATH and RPATH value
};

// Reads the dynamic section through the section headers; nullopt when the file is not a
// well-formed 64-bit ELF file, which the build here makes nothing but.
std::optional<SearchPaths> search_paths(const std::string& path) {
  const MappedFile file(path);
  const auto* header = file.at<Elf64_Ehdr>(0);
  if (!header || header->e_ident[EI_CLASS] != ELFCLASS64) return std::nullopt;
  SearchPaths found;
  if (header->e_type != ET_EXEC && header->e_type != ET_DYN) return found;
  if (header->e_shentsize != sizeof(Elf64_Shdr)) return std::nullopt;
  for (uint64_t i = 0; i < header->e_shnum; ++i) {
    const auto* section = file.at<Elf64_Shdr>(header->e_shoff, i);
    if (!section) return std::nullopt;
    if (section->sh_type != SHT_DYNAMIC) continue;
    const auto* strings = file.at<Elf64_Shdr>(header->e_shoff, section->sh_link);
    if (!strings || section->sh_link >= header->e_shnum) return std::nullopt;
    found.linked = true;
    for (uint64_t k = 0; k < section->sh_size / sizeof(Elf64_Dyn); ++k) {
      const auto* entry = file.at<Elf64_Dyn>(section->sh_offset, k);
      if (!entry) return std::nullopt;
      if (entry->d_tag == DT_NULL) break;
      if (entry->d_tag != DT_RUNPATH && entry->d_tag != DT_RPATH) continue;
      if (entry->d_un.d_val >= strings->sh_size) return std::nullopt;
      auto list = file.text(strings->sh_offset + entry->d_un.d_val);
      if (!list) return std::nullopt;
      found.lists.push_back(*list);
    }
  }
  return found;
}

// Checks every ELF file under `root` and answers the search paths of each linked one, by path
// relative to `root`.
std::map<std::string, std::vector<std::string>> check_tree(const std::string& root) {
  std::map<std::string, std::vector<std::string>> checked;
  namespace fs = std::filesystem;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file() || item.is_symlink() || !is_elf(item.path())) continue;
    const std::string name = fs::relative(item.path(), root);
    const auto paths = search_paths(item.path());
    EXPECT_TRUE(paths) << name << ": not a well-formed 64-bit ELF file";
    if (!paths || !paths->linked) continue;
    for (const std::string& list : paths->lists)
      for (const std::string& entry : entries_of(list))
        EXPECT_TRUE(anchored(entry)) << name << ": search path \"" << list << "\" has the entry \""
                                     << entry << "\", read against the working folder";
    checked[name] = paths->lists;
  }
  return checked;
}

// The shipped files were among those checked, each with a search path that finds the
// project's libraries beside it or in the library folder. A versioned library is checked as
// the file that its development name links to.
void expect_products(const std::map<std::string, std::vector<std::string>>& checked,
                     const std::string& root, const std::string& bin, const std::string& lib) {
  namespace fs = std::filesystem;
  for (std::string name : {bin + "/ostrel", lib + "/libostrel-com.so", lib + "/libostrel-forms.so",
                           lib + "/ostrel-scripting.so", lib + "/Quorvane.ocx"}) {
    if (fs::is_symlink(fs::path(root) / name))
      name = fs::relative(fs::canonical(fs::path(root) / name), fs::canonical(root));
    const auto found = checked.find(name);
    ASSERT_NE(found, checked.end()) << name << " was not checked";
    EXPECT_FALSE(found->second.empty()) << name << " has no search path";
  }
}

TEST(LibrarySearchPath, OnlyAbsoluteOrOriginAnchoredEntriesCount) {
  for (std::string_view entry : {"/usr/lib", "$ORIGIN", "$ORIGIN/../lib", "${ORIGIN}/lib"})
    EXPECT_TRUE(anchored(entry)) << entry;
  for (std::string_view entry : {"", ".", "lib", "./lib", "../lib", "$ORIGINAL/lib", "${ORIGIN",
                                 "$LIB", "$PLATFORM/lib", "ORIGIN"})
    EXPECT_FALSE(anchored(entry)) << entry;
  EXPECT_EQ(entries_of("$ORIGIN:$ORIGIN/../lib:"),
            (std::vector<std::string>{"$ORIGIN", "$ORIGIN/../lib", ""}));
}

TEST(LibrarySearchPath, EveryBuiltFileSearchesOnlyAnchoredFolders) {
  const auto checked = check_tree(build_dir());
  expect_products(checked, build_dir(), "bin", "lib");
}

TEST(LibrarySearchPath, EveryInstalledFileSearchesOnlyAnchoredFolders) {
  ScratchFolder folder{"ostrel-host-"};
  const std::string prefix = folder / "prefix";
  Launch install;
  install.program = OSTREL_CMAKE;
  install.arguments = {"--install", build_dir(), "--prefix", prefix};
  const Outcome installed = run_process(install);
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  const auto checked = check_tree(prefix);
  expect_products(checked, prefix, OSTREL_INSTALL_BINDIR, OSTREL_INSTALL_LIBDIR);
}

}  // namespace
}  // namespace ostrel::host::testing
