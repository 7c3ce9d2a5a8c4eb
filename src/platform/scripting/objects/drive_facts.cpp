/*
 * Answers questions about the file system that holds a directory, from text and links the system
 * keeps: mountinfo for the mount, /dev/disk for its names, /sys for the removable flag. mount_of
 * picks one line of mountinfo and turns it into a MountFacts, and the type, serial and label
 * functions then work from that value. A lookup that finds nothing gives an empty string, nullopt
 * or false, so callers decide what counts as a failure. No state is kept between calls.
 */
#include "objects/drive_facts.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace ostrel::scripting {
namespace {

// The views point into `line`, so its text must outlive them. A run of spaces makes no empty
// field: "a  b" gives two fields.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

bool is_under(std::string_view path, std::string_view dir) {
  // The root already ends in the separator, so the boundary test below would wrongly refuse
  // "/home", where index 1 holds 'h'.
  if (dir == "/") return true;
  if (path.substr(0, dir.size()) != dir) return false;
  // The prefix must end at a component boundary: "/mnt/ab" is not under "/mnt/a", since index 6
  // holds 'b'.
  return path.size() == dir.size() || path[dir.size()] == '/';
}

// Reads to the end of the stream without asking for a size, because /proc files report a size of
// 0. A file that cannot be opened gives "".
std::string read_whole(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The canonical path of the device a mount's source names; "" for a source that is none.
std::string device_path(const MountFacts& mount) {
  if (mount.source.empty() || mount.source[0] != '/') return {};
  char* resolved = ::realpath(mount.source.c_str(), nullptr);
  if (!resolved) return {};
  std::string path(resolved);
  std::free(resolved);
  return path;
}

// The name under /dev/disk/<folder> whose link leads to the mount's device, or "".
std::string disk_name(const MountFacts& mount, const char* folder) {
  const std::string device = device_path(mount);
  if (device.empty()) return {};
  const std::string dir = std::string("/dev/disk/") + folder;
  DIR* listing = ::opendir(dir.c_str());
  if (!listing) return {};
  std::string found;
  while (dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] == '.') continue;
    const std::string link = dir + "/" + entry->d_name;
    char* target = ::realpath(link.c_str(), nullptr);
    // A link whose target is gone resolves to null and cannot be the device.
    if (!target) continue;
    // Both sides are canonical paths, so a source that is itself a link, such as a /dev/mapper
    // name, still matches.
    const bool same = device == target;
    std::free(target);
    if (same) {
      found = entry->d_name;
      break;
    }
  }
  ::closedir(listing);
  return found;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool removable_device(unsigned major, unsigned minor) {
  const std::string dev = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  char* resolved = ::realpath(dev.c_str(), nullptr);
  // Mounts without a block device, such as network ones, have no entry here and count as not
  // removable.
  if (!resolved) return false;
  std::string dir(resolved);
  std::free(resolved);
  // A partition's flag is its disk's.
  if (::access((dir + "/partition").c_str(), F_OK) == 0) dir.resize(dir.rfind('/'));
  return read_whole((dir + "/removable").c_str()).substr(0, 1) == "1";
}

}  // namespace

std::string unescape_mount_field(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // The length is tested before the digits are read, so a cut-off escape is copied as it stands.
    // A first digit of at most 3 keeps the value within a byte: "\377" is 3*64 + 7*8 + 7 = 255.
    if (field[i] == '\\' && field.size() - i >= 4 && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      // With the loop's own step this passes all four characters of the escape.
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::string unescape_disk_name(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && name.size() - i >= 4 && name[i + 1] == 'x' &&
        hex_value(name[i + 2]) >= 0 && hex_value(name[i + 3]) >= 0) {
      // "\x20" gives 2*16 + 0 = 32, a space.
      out += static_cast<char>(hex_value(name[i + 2]) * 16 + hex_value(name[i + 3]));
      i += 3;
    } else {
      out += name[i];
    }
  }
  return out;
}

std::optional<MountFacts> mount_of(const std::string& dir, std::string_view mountinfo) {
  struct stat st {};
  // The device number from stat rules out mounts that lie above the directory by path but hold
  // another file system.
  if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
  std::optional<MountFacts> best;
  while (!mountinfo.empty()) {
    const size_t end = mountinfo.find('\n');
    std::string_view line = mountinfo.substr(0, end);
    // The last line may lack a newline; npos + 1 would wrap to 0 and read the same text again
    // without end.
    mountinfo = end == std::string_view::npos ? std::string_view() : mountinfo.substr(end + 1);
    // id parent major:minor root mount-point options [optional...] - type source super-options
    auto fields = fields_of(line);
    // The optional fields vary in number, so type and source are found from the "-" after them;
    // the six fixed fields fill indexes 0 to 5.
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (fields.size() < 5 || dash + 2 >= fields.size()) continue;
    unsigned major = 0, minor = 0;
    if (std::sscanf(std::string(fields[2]).c_str(), "%u:%u", &major, &minor) != 2) continue;
    if (major != ::major(st.st_dev) || minor != ::minor(st.st_dev)) continue;
    std::string point = unescape_mount_field(fields[4]);
    if (!is_under(dir, point)) continue;
    // The last of equally long mount points is the one on top.
    if (best && point.size() < best->mount_point.size()) continue;
    best = MountFacts{std::move(point), std::string(fields[dash + 1]),
                      unescape_mount_field(fields[dash + 2]), major, minor};
  }
  return best;
}

std::optional<MountFacts> mount_of(const std::string& dir) {
  return mount_of(dir, read_whole("/proc/self/mountinfo"));
}

std::string file_system_name(std::string_view type) {
  if (type == "vfat") return "FAT32";
  if (type == "msdos") return "FAT";
  if (type == "iso9660") return "CDFS";
  if (type == "ntfs3" || type == "ntfs") return "NTFS";
  std::string out(type);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool is_remote(std::string_view type) {
  return type == "nfs" || type == "nfs4" || type == "cifs" || type == "smb3" ||
         type == "fuse.sshfs" || type == "sshfs" || type == "9p";
}

int32_t drive_type_of(const MountFacts& mount) {
  if (mount.type == "tmpfs" || mount.type == "ramfs") return 5;  // RamDisk
  if (is_remote(mount.type)) return 3;                           // Remote
  // Tested before the removable flag, so an optical disc in a removable drive is still reported as
  // 4.
  if (mount.type == "iso9660" || mount.type == "udf") return 4;  // CDRom
  if (removable_device(mount.major, mount.minor)) return 1;      // Removable
  return 2;                                                      // Fixed
}

std::optional<uint32_t> serial_from_uuid(std::string_view uuid) {
  uint32_t value = 0;
  int digits = 0;
  for (char c : uuid) {
    if (c == '-') continue;
    const int v = hex_value(c);
    if (v < 0) return std::nullopt;
    // Only the first eight digits enter the value, so "ABCD-1234" gives 0xABCD1234; later ones are
    // still checked and counted.
    if (digits < 8) value = value << 4 | static_cast<uint32_t>(v);
    ++digits;
  }
  // Also taken for the empty name of a mount without a device, which sends serial_number_of to the
  // file system's identity.
  if (digits < 8) return std::nullopt;
  return value;
}

uint32_t serial_number_of(const MountFacts& mount, uint64_t fsid) {
  if (auto serial = serial_from_uuid(disk_name(mount, "by-uuid"))) return *serial;
  return static_cast<uint32_t>(fsid);
}

std::string label_of(const MountFacts& mount) {
  return unescape_disk_name(disk_name(mount, "by-label"));
}

}  // namespace ostrel::scripting
