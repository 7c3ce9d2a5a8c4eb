#include "text/text_errors.h"

#include <cerrno>
#include <string>

namespace ostrel::scripting {

void fail_text(HRESULT code) {
  std::u16string_view description;
  switch (code) {
    case kBadFileMode:
      description = u"Bad file mode";
      break;
    case kDeviceIoError:
      description = u"Device I/O error";
      break;
    case kInputPastEndOfFile:
      description = u"Input past end of file";
      break;
    default:
      fail(code);
  }
  throw com::ComError(code, std::u16string(description), std::u16string(kSource));
}

void fail_text_errno(int err) {
  if (err == EIO) fail_text(kDeviceIoError);
  fail_errno(err, ItemKind::kFile);
}

}  // namespace ostrel::scripting
