/*
 * Turns an errno into a service code and throws it as a ComError with that code's description and
 * kSource.
 */
#include "calls/errors.h"

#include <cerrno>

namespace ostrel::scripting {

std::u16string_view describe(HRESULT code) {
  return com::describe_status(code);
}

void fail(HRESULT code) {
  throw com::ComError(code, std::u16string(describe(code)), std::u16string(kSource));
}

HRESULT code_for_errno(int err, ItemKind kind) {
  switch (err) {
    case ENOENT:
      return kind == ItemKind::kFile ? CTL_E_FILENOTFOUND : CTL_E_PATHNOTFOUND;
    // Something used as a folder is not one, so the path is at fault even for kFile.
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
    default:
      // An errno without a case, such as EIO, still reaches the caller as a service code.
      return CTL_E_PATHFILEACCESSERROR;
  }
}

void fail_errno(int err, ItemKind kind) {
  fail(code_for_errno(err, kind));
}

}  // namespace ostrel::scripting
