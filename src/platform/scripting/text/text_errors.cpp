#include "text/text_errors.h"

#include <cerrno>

namespace ostrel::scripting {

// The three codes have their descriptions in the runtime's one table, as the service's own do.
void fail_text(HRESULT code) {
  fail(code);
}

void fail_text_errno(int err) {
  if (err == EIO) fail_text(kDeviceIoError);
  fail_errno(err, ItemKind::kFile);
}

}  // namespace ostrel::scripting
