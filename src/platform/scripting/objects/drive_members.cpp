// The members of a Drive that scripts call: what the drive table maps the letter to, and the
// mount that holds that directory.
#include <fcntl.h>
#include <sys/statvfs.h>

#include <cerrno>

#include "calls/descriptor.h"
#include "calls/member_arguments.h"
#include "items/place.h"
#include "objects/drive_facts.h"
#include "objects/item_objects.h"
#include "ostrel/com/bstr.h"
#include "paths/paths.h"

namespace ostrel::scripting {
namespace {

// The directory the letter maps to now; 68 once the table no longer has the letter.
std::string drive_directory(char letter) {
  // The table is asked on each call, so a changed mapping shows at the next one. The directory is
  // returned as a copy that does not depend on the table.
  for (const DriveMapping& mapping : current_drive_table())
    if (mapping.letter == letter) return mapping.dir;
  fail(kDeviceUnavailable);
}

// The drive's directory opened as itself; 71 "Disk not ready" where it is missing.
Descriptor open_drive(char letter) {
  // O_PATH needs no read permission on the directory itself, and O_DIRECTORY makes anything but a
  // directory fail. Whatever the cause, a failed open is reported as the disk not being ready.
  Descriptor fd(::open(drive_directory(letter).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) fail(kDiskNotReady);
  return fd;
}

struct statvfs figures_of(char letter) {
  Descriptor fd = open_drive(letter);
  struct statvfs figures {};
  // The figures are taken through the descriptor, so they belong to the directory that was opened
  // even if the path changes meanwhile.
  if (::fstatvfs(fd.get(), &figures) != 0) fail_errno(errno, ItemKind::kFolder);
  return figures;
}

MountFacts mount_facts(char letter) {
  auto mount = mount_of(drive_directory(letter));
  if (!mount) fail(kDiskNotReady);
  return *mount;
}

}  // namespace

HRESULT Drive::get_DriveLetter(BSTR* letter) {
  return guarded([&] {
    require(letter);
    // The text comes from the object's own letter, so this member answers even when the table no
    // longer maps it.
    const char16_t text[] = {static_cast<char16_t>(letter_), 0};
    put_text(text, letter);
  });
}

HRESULT Drive::get_ShareName(BSTR* share) {
  return guarded([&] {
    require(share);
    MountFacts mount = mount_facts(letter_);
    // A local drive has no share name and gives an empty string, not an error.
    put_text(is_remote(mount.type) ? com::utf8_to_utf16_lossy(mount.source) : u"", share);
  });
}

HRESULT Drive::get_DriveType(LONG* type) {
  return guarded([&] {
    require(type);
    // Calls mount_of itself, not mount_facts, so that a directory without a mount gives
    // UnknownType instead of a failure. A letter gone from the table still fails in
    // drive_directory.
    auto mount = mount_of(drive_directory(letter_));
    *type = mount ? drive_type_of(*mount) : UnknownType;
  });
}

HRESULT Drive::get_RootFolder(scripting::IFolder** folder) {
  return guarded([&] {
    require(folder);
    *folder = nullptr;
    Place root = reach_place(drive_directory(letter_), kMustExist, ItemKind::kFolder);
    if (!is_folder(root.status->st)) fail(CTL_E_PATHNOTFOUND);
    *folder = (new Folder(std::move(root.where)))->dual();
  });
}

HRESULT Drive::get_AvailableSpace(VARIANT* bytes) {
  return guarded([&] {
    require(bytes);
    const struct statvfs f = figures_of(letter_);
    // f_bavail leaves out the blocks reserved for privileged users, which f_bfree in get_FreeSpace
    // includes. The product is formed in 64 bits: 2,000,000 blocks of 4096 bytes are 8,192,000,000
    // bytes, too many for 32.
    size_variant(uint64_t(f.f_bavail) * f.f_frsize, bytes);
  });
}

HRESULT Drive::get_FreeSpace(VARIANT* bytes) {
  return guarded([&] {
    require(bytes);
    const struct statvfs f = figures_of(letter_);
    size_variant(uint64_t(f.f_bfree) * f.f_frsize, bytes);
  });
}

HRESULT Drive::get_TotalSize(VARIANT* bytes) {
  return guarded([&] {
    require(bytes);
    const struct statvfs f = figures_of(letter_);
    // f_blocks counts units of f_frsize, not of f_bsize, so the latter would give a wrong size
    // where the two differ.
    size_variant(uint64_t(f.f_blocks) * f.f_frsize, bytes);
  });
}

HRESULT Drive::get_VolumeName(BSTR* name) {
  return guarded([&] {
    require(name);
    put_text(com::utf8_to_utf16_lossy(label_of(mount_facts(letter_))), name);
  });
}

HRESULT Drive::put_VolumeName(BSTR) {
  // The service changes no file system's label.
  return guarded([&] { fail(CTL_E_PERMISSIONDENIED); });
}

HRESULT Drive::get_FileSystem(BSTR* type) {
  return guarded([&] {
    require(type);
    put_text(com::utf8_to_utf16_lossy(file_system_name(mount_facts(letter_).type)), type);
  });
}

HRESULT Drive::get_SerialNumber(LONG* serial) {
  return guarded([&] {
    require(serial);
    // Only f_fsid is used, as the fallback serial. The 32 bits are handed out as a signed number,
    // so 0xABCD1234 reads as -1412623820.
    const struct statvfs f = figures_of(letter_);
    *serial = static_cast<LONG>(serial_number_of(mount_facts(letter_), f.f_fsid));
  });
}

HRESULT Drive::get_IsReady(VARIANT_BOOL* ready) {
  return guarded([&] {
    require(ready);
    // Opens the directory as open_drive does, but turns a failure into False. An unmapped letter
    // remains an error.
    Descriptor fd(::open(drive_directory(letter_).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    *ready = fd ? VARIANT_TRUE : VARIANT_FALSE;
  });
}

}  // namespace ostrel::scripting
