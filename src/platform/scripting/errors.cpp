/*
 * Turns errno values and HRESULT codes into the exceptions that the file operations throw. An
 * errno is first mapped to a code, the code then picks its message, and both travel in one
 * ComError. Callers that must not throw, such as the copy's workers, take only the mapping and
 * record the code.
 */
#include "errors.h"

#include <cerrno>

namespace ostrel::scripting {

std::u16string_view describe(HRESULT code) {
  switch (code) {
    case CTL_E_ILLEGALFUNCTIONCALL:
      return u"Invalid procedure call or argument";
    case CTL_E_BADFILENAMEORNUMBER:
      return u"Bad file name or number";
    case CTL_E_FILENOTFOUND:
      return u"File not found";
    case CTL_E_FILEALREADYEXISTS:
      return u"File already exists";
    case CTL_E_DISKFULL:
      return u"Disk full";
    case CTL_E_PERMISSIONDENIED:
      return u"Permission denied";
    case CTL_E_PATHFILEACCESSERROR:
      return u"Path/File access error";
    case CTL_E_PATHNOTFOUND:
      return u"Path not found";
    case E_OUTOFMEMORY:
      return u"Out of memory";
    case kDeviceUnavailable:
      return u"Device unavailable";
    case kDiskNotReady:
      return u"Disk not ready";
    case kRenameAcrossDrives:
      return u"Can't rename with different drive";
    // The thrown error still carries the unlisted code itself; only its text is generic.
    default:
      return u"Unexpected failure";
  }
}

void fail(HRESULT code) {
  throw com::ComError(code, std::u16string(describe(code)), std::u16string(kSource));
}

HRESULT code_for_errno(int err, ItemKind kind) {
  switch (err) {
    case ENOENT:
      return kind == ItemKind::kFile ? CTL_E_FILENOTFOUND : CTL_E_PATHNOTFOUND;
    // Ignores `kind`, so callers pass ENOTDIR in place of ELOOP to report "Path not found".
    case ENOTDIR:
      return CTL_E_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return CTL_E_PERMISSIONDENIED;
    case EEXIST:
      return CTL_E_FILEALREADYEXISTS;
    case ENOSPC:
    case EDQUOT:
      return CTL_E_DISKFULL;
    case ENAMETOOLONG:
    case EILSEQ:
      return CTL_E_BADFILENAMEORNUMBER;
    case ENOMEM:
      return E_OUTOFMEMORY;
    // ESTALE, raised when another entry took a checked name, ends here, as does an unconverted
    // ELOOP.
    default:
      return CTL_E_PATHFILEACCESSERROR;
  }
}

void fail_errno(int err, ItemKind kind) {
  fail(code_for_errno(err, kind));
}

}  // namespace ostrel::scripting
