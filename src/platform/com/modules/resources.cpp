// Resource directories and how a library file carries one.
//
// The directory's bytes, all numbers little-endian:
//   header   "OSRC", u16 version (1), u16 zero, u32 entry count, u32 total length in bytes
//   entries  per resource: u32 type offset, u32 type length, u32 identifier,
//            u32 data offset, u32 data length (offsets from the directory's first byte)
//   then the type names (ASCII, no terminator) and the resources' bytes.
// The total length lets the directory sit in a section padded beyond its end.
#include "ostrel/com/resources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "ostrel/com/error.h"
#include "ostrel/com/unique_fd.h"

namespace ostrel::com {
namespace {

constexpr uint8_t kMagic[4] = {'O', 'S', 'R', 'C'};
constexpr uint16_t kVersion = 1;
constexpr size_t kHeaderSize = 16;
constexpr size_t kEntrySize = 20;
constexpr HRESULT kBadFormat = HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
constexpr HRESULT kNoResources = HRESULT_FROM_WIN32(1812);  // ERROR_RESOURCE_DATA_NOT_FOUND

std::u16string wide(const std::string& text) {
  return utf8_to_utf16_lossy(text);
}

[[noreturn]] void corrupt(const std::string& what) {
  throw ComError(kBadFormat, wide("The resource directory is corrupt: " + what));
}

void put_u16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t get_u32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint16_t get_u16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

bool is_type_name(std::string_view type) {
  if (type.empty() || type.size() > 255) return false;
  for (char c : type)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

}  // namespace

std::vector<uint8_t> encode_resource_directory(const std::vector<Resource>& items) {
  std::set<std::pair<std::string, uint32_t>> seen;
  uint64_t total = kHeaderSize + uint64_t{kEntrySize} * items.size();
  for (const Resource& item : items) {
    if (!is_type_name(item.type))
      throw ComError(E_INVALIDARG, wide("A resource type must be 1 to 255 visible ASCII "
                                        "characters: \"" +
                                        item.type + "\""));
    if (!seen.emplace(item.type, item.id).second)
      throw ComError(E_INVALIDARG, wide("The resource " + item.type + " " +
                                        std::to_string(item.id) + " appears twice"));
    total += item.type.size() + item.bytes.size();
  }
  if (total > UINT32_MAX) throw ComError(E_INVALIDARG, u"The resources exceed 4 GiB");

  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(total));
  for (uint8_t byte : kMagic) out.push_back(byte);
  put_u16(out, kVersion);
  put_u16(out, 0);
  put_u32(out, static_cast<uint32_t>(items.size()));
  put_u32(out, static_cast<uint32_t>(total));
  uint32_t offset = static_cast<uint32_t>(kHeaderSize + kEntrySize * items.size());
  for (const Resource& item : items) {
    put_u32(out, offset);
    put_u32(out, static_cast<uint32_t>(item.type.size()));
    offset += static_cast<uint32_t>(item.type.size());
    put_u32(out, item.id);
    put_u32(out, offset);
    put_u32(out, static_cast<uint32_t>(item.bytes.size()));
    offset += static_cast<uint32_t>(item.bytes.size());
  }
  for (const Resource& item : items) {
    out.insert(out.end(), item.type.begin(), item.type.end());
    out.insert(out.end(), item.bytes.begin(), item.bytes.end());
  }
  return out;
}

std::vector<Resource> decode_resource_directory(const uint8_t* data, size_t size) {
  if (!data || size < kHeaderSize) corrupt("it is shorter than its header");
  if (std::memcmp(data, kMagic, 4) != 0) corrupt("it does not start with \"OSRC\"");
  if (get_u16(data + 4) != kVersion)
    corrupt("version " + std::to_string(get_u16(data + 4)) + " is not known");
  uint64_t count = get_u32(data + 8);
  uint64_t total = get_u32(data + 12);
  if (total > size)
    corrupt("it claims " + std::to_string(total) + " bytes but only " + std::to_string(size) +
            " are there");
  if (kHeaderSize + count * kEntrySize > total)
    corrupt("its " + std::to_string(count) + " entries do not fit in it");

  std::vector<Resource> items;
  items.reserve(static_cast<size_t>(count));
  std::set<std::pair<std::string, uint32_t>> seen;
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* entry = data + kHeaderSize + i * kEntrySize;
    uint64_t type_offset = get_u32(entry), type_length = get_u32(entry + 4);
    uint64_t data_offset = get_u32(entry + 12), data_length = get_u32(entry + 16);
    std::string which = "entry " + std::to_string(i);
    if (type_offset + type_length > total) corrupt(which + ": its type lies outside");
    if (data_offset + data_length > total) corrupt(which + ": its bytes lie outside");
    Resource item;
    item.type.assign(reinterpret_cast<const char*>(data + type_offset),
                     static_cast<size_t>(type_length));
    if (!is_type_name(item.type)) corrupt(which + ": its type is not a name");
    item.id = get_u32(entry + 8);
    if (!seen.emplace(item.type, item.id).second)
      corrupt(which + ": " + item.type + " " + std::to_string(item.id) + " appears twice");
    item.bytes.assign(data + data_offset, data + data_offset + data_length);
    items.push_back(std::move(item));
  }
  return items;
}

namespace {

// No one table or resource of a library is larger than this. The size of a file is what it
// claims (a sparse file claims any size and costs no blocks), so each read is bounded by this
// as well as by the file's size: a file costs no more memory than the piece it is asked for.
constexpr uint64_t kLargestPiece = uint64_t{64} << 20;

// The file's bytes in [offset, offset + length), which must lie within it. The file is opened
// without waiting (a FIFO would block the open until a writer came) and anything but a regular
// file is refused before a byte is read.
class ElfFile {
 public:
  explicit ElfFile(const std::string& path)
      : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    if (!fd_) {
      int error = errno;
      throw ComError(error == ENOENT ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) : E_ACCESSDENIED,
                     wide("Cannot open " + path + ": " + std::strerror(error)));
    }
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode))
      throw ComError(kBadFormat, wide(path + " is not a regular file"));
    size_ = static_cast<uint64_t>(st.st_size);
  }

  [[noreturn]] void bad(const std::string& what) const {
    throw ComError(kBadFormat, wide(path_ + " is not a usable ELF library: " + what));
  }

  std::vector<uint8_t> read(uint64_t offset, uint64_t length, const char* what) const {
    if (offset > size_ || length > size_ - offset) bad(std::string(what) + " lies beyond the file");
    if (length > kLargestPiece)
      bad(std::string(what) + " claims " + std::to_string(length) +
          " bytes, more than the 64 MiB that one piece of a library may hold");
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::pread(fd_.get(), bytes.data() + done, bytes.size() - done,
                          static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) bad(std::string("cannot read ") + what);
      done += static_cast<size_t>(n);
    }
    return bytes;
  }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  UniqueFd fd_;
  uint64_t size_ = 0;
};

uint64_t get_u64(const uint8_t* p) {
  return uint64_t{get_u32(p)} | uint64_t{get_u32(p + 4)} << 32;
}

struct SectionHeader {
  uint32_t name;
  uint32_t type;
  uint64_t offset;
  uint64_t size;
  uint32_t link;
};

constexpr uint32_t kNoBits = 8;  // SHT_NOBITS: a section that occupies no file space
constexpr uint16_t kExtendedIndex = 0xFFFF;

SectionHeader section_at(const std::vector<uint8_t>& table, uint64_t index) {
  const uint8_t* p = table.data() + index * 64;
  return {get_u32(p), get_u32(p + 4), get_u64(p + 24), get_u64(p + 32), get_u32(p + 40)};
}

// The bytes of the section ".ostrel_rsrc", read through the section headers.
std::vector<uint8_t> resource_section(const ElfFile& file) {
  std::vector<uint8_t> header = file.read(0, 64, "the ELF header");
  if (std::memcmp(header.data(),
                  "\x7F"
                  "ELF",
                  4) != 0)
    file.bad("no ELF signature");
  if (header[4] != 2) file.bad("not a 64-bit file");
  if (header[5] != 1) file.bad("not a little-endian file");
  uint64_t table_offset = get_u64(header.data() + 40);
  uint16_t entry_size = get_u16(header.data() + 58);
  uint64_t count = get_u16(header.data() + 60);
  uint64_t names_index = get_u16(header.data() + 62);
  if (table_offset == 0) file.bad("it has no section headers");
  if (entry_size != 64) file.bad("its section headers are not 64 bytes");
  if (count == 0 || names_index == kExtendedIndex) {
    // With many sections the real numbers live in the first section header.
    SectionHeader first = section_at(file.read(table_offset, 64, "the first section header"), 0);
    if (count == 0) count = first.size;
    if (names_index == kExtendedIndex) names_index = first.link;
  }
  if (count > UINT32_MAX) file.bad("it claims too many sections");
  std::vector<uint8_t> table = file.read(table_offset, count * 64, "the section headers");
  if (names_index >= count) file.bad("its section-name table is missing");
  SectionHeader names_section = section_at(table, names_index);
  if (names_section.type == kNoBits) file.bad("its section-name table is empty");
  std::vector<uint8_t> names =
      file.read(names_section.offset, names_section.size, "the section-name table");

  constexpr std::string_view kWanted = ".ostrel_rsrc";
  for (uint64_t i = 0; i < count; ++i) {
    SectionHeader section = section_at(table, i);
    if (section.name >= names.size()) continue;
    const char* name = reinterpret_cast<const char*>(names.data() + section.name);
    size_t room = names.size() - section.name;
    if (::strnlen(name, room) == room || kWanted != name) continue;
    if (section.type == kNoBits) file.bad("its resource section holds no bytes");
    return file.read(section.offset, section.size, "the resource section");
  }
  throw ComError(kNoResources, wide(file.path() + " carries no resource directory"));
}

}  // namespace

std::vector<Resource> read_library_resources(const std::string& library_path) {
  ElfFile file(library_path);
  std::vector<uint8_t> section = resource_section(file);
  try {
    return decode_resource_directory(section.data(), section.size());
  } catch (const ComError& e) {
    throw ComError(e.code(), wide(library_path + ": ") + e.description());
  }
}

std::vector<uint8_t> read_library_resource(const std::string& library_path, std::string_view type,
                                           uint32_t id) {
  for (Resource& item : read_library_resources(library_path))
    if (item.type == type && item.id == id) return std::move(item.bytes);
  throw ComError(TYPE_E_ELEMENTNOTFOUND, wide(library_path + " has no resource " +
                                              std::string(type) + " " + std::to_string(id)));
}

}  // namespace ostrel::com
