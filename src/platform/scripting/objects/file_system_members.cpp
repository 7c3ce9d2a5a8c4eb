// The service object's members for scripts (IFileSystem3).
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "calls/descriptor.h"
#include "calls/member_arguments.h"
#include "calls/stretch.h"
#include "items/place.h"
#include "objects/collections.h"
#include "objects/file_version.h"
#include "objects/item_objects.h"
#include "objects/moves.h"
#include "objects/path_text.h"
#include "objects/script_file_system.h"
#include "objects/wildcards.h"
#include "operations/destination_folder.h"
#include "operations/operations.h"
#include "ostrel/com/bstr.h"
#include "paths/paths.h"

namespace ostrel::scripting {
namespace {

// The item at `text` when it is of `kind`, with its status.
struct Checked {
  Location where;
  ItemStatus status;
};

// Resolves the path once and hands back the place together with its status, the same pair that a
// wildcard match carries, so the move functions can take either.
Checked checked(std::u16string_view text, ItemKind kind) {
  Place place = reach_place(text, kMustExist, kind);
  Location where = std::move(place.where);
  // The status is read without a test, which relies on kMustExist to fail for an absent item.
  ItemStatus status = *place.status;
  // Comes before the kind test, so a special item gets this error and not "not found", whichever
  // kind was asked for.
  if (is_special(status.st)) fail(CTL_E_BADFILENAMEORNUMBER);
  const bool right = kind == ItemKind::kFile ? is_file_like(status.st) : is_folder(status.st);
  // A path that ends in a separator can only name a folder, so a file spelled that way counts as
  // not found.
  if (!right || (kind == ItemKind::kFile && ends_with_separator(text)))
    fail(kind == ItemKind::kFile ? CTL_E_FILENOTFOUND : CTL_E_PATHNOTFOUND);
  return {std::move(where), status};
}

bool mapped(char letter) {
  for (const DriveMapping& mapping : current_drive_table())
    if (mapping.letter == letter) return true;
  return false;
}

// The system's shared-library folder: the multiarch one where the system has it.
std::string system_folder() {
#if defined(__x86_64__)
  constexpr const char* kMultiarch = "/usr/lib/x86_64-linux-gnu";
#elif defined(__aarch64__)
  constexpr const char* kMultiarch = "/usr/lib/aarch64-linux-gnu";
#else
  constexpr const char* kMultiarch = "";
#endif
  struct stat st;
  // The folder is used only if it exists as a directory now. On other processors the constant is
  // empty and stat is skipped.
  if (*kMultiarch && ::stat(kMultiarch, &st) == 0 && S_ISDIR(st.st_mode)) return kMultiarch;
  return "/usr/lib";
}

std::string temporary_folder() {
  const char* dir = std::getenv("TMPDIR");
  struct stat st;
  // A relative TMPDIR would depend on the current directory, so only an absolute path to an
  // existing directory is taken: "tmp" or an unset variable gives "/tmp".
  if (dir && dir[0] == '/' && ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) return dir;
  return "/tmp";
}

// The new object is returned without a further AddRef; the caller passes it straight on as the
// result.
Folder* folder_at(std::string path) {
  Place place = reach_place(std::move(path), kMustExist, ItemKind::kFolder);
  if (!is_folder(place.status->st)) fail(CTL_E_PATHNOTFOUND);
  return new Folder(std::move(place.where));
}

// A template, so that it takes whatever stream holder the open functions return. detach gives up
// the holder's reference, which then belongs to the caller of the member.
template <class Stream>
void hand_out_stream(Stream stream, ITextStream** out) {
  *out = stream.detach();
}

}  // namespace

HRESULT ScriptFileSystem::get_Drives(IDriveCollection** drives) {
  return guarded([&] {
    require(drives);
    *drives = new ScriptDrives;
  });
}

HRESULT ScriptFileSystem::BuildPath(BSTR path, BSTR name, BSTR* result) {
  return guarded([&] { put_text(build_path(text_of(path), text_of(name)), result); });
}

HRESULT ScriptFileSystem::GetDriveName(BSTR path, BSTR* result) {
  return guarded([&] { put_text(drive_name(text_of(path)), result); });
}

HRESULT ScriptFileSystem::GetParentFolderName(BSTR path, BSTR* result) {
  return guarded([&] { put_text(parent_folder_name(text_of(path)), result); });
}

HRESULT ScriptFileSystem::GetFileName(BSTR pathspec, BSTR* result) {
  // Handed to the control's own member, so both interfaces give the same answer; the same goes for
  // the existence tests below.
  return control().GetFileName(pathspec, result);
}

HRESULT ScriptFileSystem::GetBaseName(BSTR path, BSTR* result) {
  return guarded([&] { put_text(base_name(text_of(path)), result); });
}

HRESULT ScriptFileSystem::GetExtensionName(BSTR path, BSTR* result) {
  return guarded([&] { put_text(extension_name(text_of(path)), result); });
}

HRESULT ScriptFileSystem::GetAbsolutePathName(BSTR pathspec, BSTR* result) {
  return guarded(traced(pathspec), [&] {
    std::u16string_view text = text_of(pathspec);
    // An empty path stands for the current folder, so it is resolved as ".".
    put_text(display_path(resolve_path(text.empty() ? u"." : text)), result);
  });
}

HRESULT ScriptFileSystem::GetTempName(BSTR* result) {
  return guarded([&] {
    uint32_t random = 0;
    // A short read counts as a failure too, so the name is never built from bytes that were not
    // filled.
    if (::getrandom(&random, sizeof random, 0) != sizeof random) fail_errno(errno, ItemKind::kFile);
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string name = u"rad";
    // Five hexadecimal digits come from the low 20 bits, highest first: 0xABC12345 gives
    // "rad12345.tmp". Only the name is made; no file is created and none is looked for, so the
    // name may already be in use.
    for (int shift = 16; shift >= 0; shift -= 4) name += kDigits[(random >> shift) & 0xF];
    name += u".tmp";
    put_text(name, result);
  });
}

HRESULT ScriptFileSystem::DriveExists(BSTR drivespec, VARIANT_BOOL* exists) {
  return guarded(traced(drivespec), [&] {
    require(exists);
    // A zero letter means that the text names no drive; the answer is then False, not an error.
    const char letter = drive_letter_of(text_of(drivespec));
    *exists = letter && mapped(letter) ? VARIANT_TRUE : VARIANT_FALSE;
  });
}

HRESULT ScriptFileSystem::FileExists(BSTR filespec, VARIANT_BOOL* exists) {
  return control().FileExists(filespec, exists);
}

HRESULT ScriptFileSystem::FolderExists(BSTR folderspec, VARIANT_BOOL* exists) {
  return control().FolderExists(folderspec, exists);
}

HRESULT ScriptFileSystem::GetDrive(BSTR drivespec, IDrive** drive) {
  return guarded(traced(drivespec), [&] {
    require(drive);
    *drive = nullptr;
    std::u16string_view spec = text_of(drivespec);
    const char letter = drive_letter_of(spec);
    // A share is a drive of the platform's form that no table entry maps.
    const bool share = spec.size() > 2 && spec.substr(0, 2) == u"\\\\";
    // Two backslashes must be followed by something to count as a share. A share reports an
    // unavailable device, while other text without a letter is an illegal argument.
    if (!letter) fail(share ? kDeviceUnavailable : CTL_E_ILLEGALFUNCTIONCALL);
    if (!mapped(letter)) fail(kDeviceUnavailable);
    *drive = (new Drive(letter))->dual();
  });
}

HRESULT ScriptFileSystem::GetFile(BSTR filespec, IFile** file) {
  // A null result pointer goes on to the control, which decides the error; the code below would
  // write through it.
  if (!file) return control().GetFile(filespec, nullptr);
  fs::IFile* found = nullptr;
  // `found` stays null on failure, and so does the caller's pointer. The cast relies on the
  // control handing out File objects. Both interfaces share one count, so the reference received
  // here passes on without AddRef.
  const HRESULT status = control().GetFile(filespec, &found);
  *file = found ? static_cast<File*>(found)->dual() : nullptr;
  return status;
}

HRESULT ScriptFileSystem::GetFolder(BSTR folderspec, IFolder** folder) {
  if (!folder) return control().GetFolder(folderspec, nullptr);
  fs::IFolder* found = nullptr;
  // Works as GetFile does, with the same reliance on the control handing out Folder objects.
  const HRESULT status = control().GetFolder(folderspec, &found);
  *folder = found ? static_cast<Folder*>(found)->dual() : nullptr;
  return status;
}

HRESULT ScriptFileSystem::GetSpecialFolder(LONG folderspec, IFolder** folder) {
  return guarded(traced(folderspec), [&] {
    require(folder);
    *folder = nullptr;
    // Whichever folder is chosen, folder_at fails if it is missing. The result was cleared
    // beforehand, so a failure or an unknown number leaves it null.
    switch (folderspec) {
      case WindowsFolder:
        *folder = folder_at("/usr")->dual();
        break;
      case SystemFolder:
        *folder = folder_at(system_folder())->dual();
        break;
      // This path may come from the environment, so it is resolved as a caller's path would be;
      // the other two are fixed.
      case TemporaryFolder:
        *folder = folder_at(resolve_path(com::utf8_to_utf16_lossy(temporary_folder())))->dual();
        break;
      default:
        fail(CTL_E_ILLEGALFUNCTIONCALL);
    }
  });
}

HRESULT ScriptFileSystem::DeleteFile(BSTR filespec, VARIANT_BOOL force) {
  // A plain path takes the control's member; only a pattern is expanded here.
  if (!has_wildcards(text_of(filespec))) return control().DeleteFile(filespec, force);
  return guarded(traced(filespec, "force", force), [&] {
    // Declared ahead of the first change, so that it lives through the whole loop and ends on
    // every way out of it, a failure included.
    EndsStretches changes;
    // The pattern is expanded once, before the first deletion. A failure part-way ends the loop
    // and does not bring back files already deleted. Any `force` other than VARIANT_FALSE counts
    // as true, so both 1 and -1 do.
    for (const WildcardMatch& match : expand_wildcards(text_of(filespec), ItemKind::kFile))
      delete_file(match.where, match.status, force != VARIANT_FALSE);
  });
}

HRESULT ScriptFileSystem::DeleteFolder(BSTR folderspec, VARIANT_BOOL force) {
  if (!has_wildcards(text_of(folderspec))) return control().DeleteFolder(folderspec, force);
  return guarded(traced(folderspec, "force", force), [&] {
    EndsStretches changes;
    // Only folders are asked for, so the same pattern can match different items here than in
    // DeleteFile.
    for (const WildcardMatch& match : expand_wildcards(text_of(folderspec), ItemKind::kFolder))
      delete_folder(match.where, match.status, force != VARIANT_FALSE);
  });
}

HRESULT ScriptFileSystem::MoveFile(BSTR source, BSTR destination) {
  return guarded(traced(source, destination), [&] {
    EndsStretches changes;
    if (has_wildcards(text_of(source))) {
      // Each match gets a destination built from its own name, since several items cannot share
      // one target. Files moved before a failure stay moved.
      for (const WildcardMatch& match : expand_wildcards(text_of(source), ItemKind::kFile))
        move_file(match.where, match.status,
                  destination_within(text_of(destination), match.where.name()));
      // Leaves the lambda, not the method; guarded still forms the result. The code below is for a
      // single source.
      return;
    }
    // Checks the kind before anything moves, so a folder given to MoveFile fails as a file not
    // found.
    Checked file = checked(text_of(source), ItemKind::kFile);
    move_file(file.where, file.status, destination_path(text_of(destination), file.where.name()));
  });
}

HRESULT ScriptFileSystem::MoveFolder(BSTR source, BSTR destination) {
  return guarded(traced(source, destination), [&] {
    EndsStretches changes;
    // Follows the same two ways as MoveFile, but with folders, so a single source that is a file
    // fails as a path not found.
    if (has_wildcards(text_of(source))) {
      for (const WildcardMatch& match : expand_wildcards(text_of(source), ItemKind::kFolder))
        move_folder(match.where, match.status,
                    destination_within(text_of(destination), match.where.name()));
      return;
    }
    Checked folder = checked(text_of(source), ItemKind::kFolder);
    move_folder(folder.where, folder.status,
                destination_path(text_of(destination), folder.where.name()));
  });
}

HRESULT ScriptFileSystem::CopyFile(BSTR source, BSTR destination, VARIANT_BOOL overwrite) {
  // Only the source decides the way taken; wildcards in the destination are not looked for here.
  if (!has_wildcards(text_of(source))) return control().CopyFile(source, destination, overwrite);
  return guarded(traced(source, destination, "overwrite", overwrite), [&] {
    EndsStretches changes;
    // The overwrite choice holds for each match alike. Copies made before a failure are left in
    // place.
    for (const WildcardMatch& match : expand_wildcards(text_of(source), ItemKind::kFile))
      copy_file(match.where, destination_within(text_of(destination), match.where.name()),
                overwrite != VARIANT_FALSE);
  });
}

HRESULT ScriptFileSystem::CopyFolder(BSTR source, BSTR destination, VARIANT_BOOL overwrite) {
  if (!has_wildcards(text_of(source))) return control().CopyFolder(source, destination, overwrite);
  return guarded(traced(source, destination, "overwrite", overwrite), [&] {
    EndsStretches changes;
    // Each matched folder is copied under its own name within the destination, one after another.
    for (const WildcardMatch& match : expand_wildcards(text_of(source), ItemKind::kFolder))
      copy_folder(match.where, destination_within(text_of(destination), match.where.name()),
                  overwrite != VARIANT_FALSE);
  });
}

HRESULT ScriptFileSystem::CreateFolder(BSTR foldername, IFolder** folder) {
  return guarded(traced(foldername), [&] {
    require(folder);
    *folder = nullptr;
    // Without kMustExist, because the folder to be made is normally absent.
    Location where = reach_place(text_of(foldername)).where;
    if (where.name().empty()) fail(CTL_E_FILEALREADYEXISTS);  // a root exists
    // The parent is held open and the folder made relative to it, so a rename of the path in
    // between cannot send it elsewhere.
    Descriptor parent = open_destination_folder(where);
    EndsStretches changes;
    const std::string name(where.name());
    // The process's umask reduces the mode: 0777 under 022 gives 0755. An existing name is not
    // tested for beforehand; mkdirat itself fails with EEXIST, which leaves no gap between test
    // and creation.
    if (::mkdirat(parent.get(), name.c_str(), 0777) != 0) fail_errno(errno, ItemKind::kFolder);
    *folder = (new Folder(std::move(where)))->dual();
  });
}

HRESULT ScriptFileSystem::CreateTextFile(BSTR filename, VARIANT_BOOL overwrite,
                                         VARIANT_BOOL unicode, ITextStream** stream) {
  return guarded(traced(filename, "overwrite", overwrite), [&] {
    require(stream);
    *stream = nullptr;
    EndsStretches changes;
    // The caller's pointer is already null and is set only once the stream exists, so a failed
    // creation leaves it null.
    hand_out_stream(
        create_text_file(text_of(filename), overwrite != VARIANT_FALSE, unicode != VARIANT_FALSE),
        stream);
  });
}

HRESULT ScriptFileSystem::OpenTextFile(BSTR filename, LONG iomode, VARIANT_BOOL create, LONG format,
                                       ITextStream** stream) {
  return guarded(traced(filename, "create", create), [&] {
    require(stream);
    *stream = nullptr;
    // Needed here as in CreateTextFile, since opening may create the file.
    EndsStretches changes;
    hand_out_stream(open_text_file(text_of(filename), iomode, create != VARIANT_FALSE, format),
                    stream);
  });
}

HRESULT ScriptFileSystem::GetStandardStream(LONG type, VARIANT_BOOL unicode, ITextStream** stream) {
  return guarded(traced(type), [&] {
    require(stream);
    *stream = nullptr;
    // `type` is passed on unchecked, so standard_stream has to deal with a number it does not
    // know.
    hand_out_stream(standard_stream(type, unicode != VARIANT_FALSE), stream);
  });
}

HRESULT ScriptFileSystem::GetFileVersion(BSTR pathspec, BSTR* version) {
  return guarded(traced(pathspec), [&] {
    require(version);
    // Gives the proper error for a missing or wrong item before the open, but describes the path
    // only as it was at that moment.
    Checked file = checked(text_of(pathspec), ItemKind::kFile);
    // O_NONBLOCK: a FIFO put in the file's place does not block the open.
    Descriptor fd(::openat(file.where.dir_fd(), file.where.at_name(),
                           O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) fail_errno(errno, ItemKind::kFile);
    struct stat st;
    // The item may have been replaced since it was checked, so the opened descriptor is examined
    // again; the version is then read from that same descriptor.
    if (::fstat(fd.get(), &st) != 0) fail_errno(errno, ItemKind::kFile);
    if (!S_ISREG(st.st_mode)) fail(CTL_E_BADFILENAMEORNUMBER);
    put_text(com::utf8_to_utf16_lossy(file_version_of(fd.get())), version);
  });
}

HRESULT ScriptFileSystem::GetClassInfo(ITypeInfo** info) {
  // This member runs outside guarded, so it reports its failures by plain return values.
  if (!info) return E_POINTER;
  *info = nullptr;
  HRESULT status;
  ITypeInfo* found = scripting_type_info(ScriptingType::kFileSystemClass, &status);
  // The status has a meaning only when no description was found, so it is read only here.
  if (!found) return status;
  // The caller will release what it gets, so it needs a reference of its own.
  found->AddRef();
  *info = found;
  return S_OK;
}

}  // namespace ostrel::scripting
