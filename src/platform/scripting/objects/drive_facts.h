// What a drive is on Linux: the mount that holds its directory (from /proc/self/mountinfo),
// that file system's figures (statvfs) and the names the system gives it (/dev/disk).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::scripting {

struct MountFacts {
  std::string mount_point;
  std::string type;    // as the kernel names it: "ext4", "tmpfs", "nfs4"
  std::string source;  // "/dev/sda1", "//server/share", "server:/export", "tmpfs"
  unsigned major = 0, minor = 0;
};

// The mount that holds the directory `dir` (the one of its device with the longest mount
// point above it); nullopt when `dir` cannot be stat'ed or no line of `mountinfo` fits.
std::optional<MountFacts> mount_of(const std::string& dir, std::string_view mountinfo);
std::optional<MountFacts> mount_of(const std::string& dir);  // /proc/self/mountinfo

// The platform's name of a file-system type: upper case, with the platform's own names where
// it has one ("vfat" is "FAT32", "iso9660" "CDFS", "ntfs3" "NTFS").
std::string file_system_name(std::string_view type);

// The platform's drive type (DriveTypeConst) of a mount.
int32_t drive_type_of(const MountFacts& mount);

// Whether the file system is a network one; its source is then the share's name.
bool is_remote(std::string_view type);

// The 32-bit serial number: the first four bytes of the file system's UUID where the system
// knows one for the device, else the low 32 bits of the file system's identity.
uint32_t serial_number_of(const MountFacts& mount, uint64_t fsid);
// The 32 bits of a UUID's text ("0a1b2c3d-...", "ABCD-1234"); nullopt for other text.
std::optional<uint32_t> serial_from_uuid(std::string_view uuid);

// The file system's label from /dev/disk/by-label, or "".
std::string label_of(const MountFacts& mount);

// A mountinfo field with its octal escapes ("\040" for a space) undone.
std::string unescape_mount_field(std::string_view field);
// A /dev/disk name with its hexadecimal escapes ("\x20") undone.
std::string unescape_disk_name(std::string_view name);

}  // namespace ostrel::scripting
