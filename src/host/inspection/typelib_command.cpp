#include "inspection/typelib_command.h"

#include <cstdio>

#include "libraries/library_path.h"
#include "libraries/typelib_printer.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/typelib.h"
#include "output/text.h"
#include "steps/failure.h"

namespace ostrel::host {

// The shell host is built on the hosts' kit and names its parts as its own.
using namespace ostrel::hostkit;

int run_typelib_command(const TypelibCommand& command) {
  const std::string library = absolute_library_path(command.library);
  // The type library is read from the file's resources; none of the library's code runs.
  com::ComPtr<ITypeLib> types;
  SetErrorInfo(0, nullptr);
  const HRESULT status = LoadTypeLib(utf8_to_utf16_escaped(library).c_str(), types.put());
  if (FAILED(status)) {
    std::fprintf(stderr, "ostrel: cannot load the type library of %s: %s\n",
                 shown_bytes(library).c_str(),
                 shown_bytes(failure_text(failure_from_status(status))).c_str());
    return 1;
  }
  std::fputs(("// " + shown_bytes(library) + "\n" + describe_type_library(types.get())).c_str(),
             stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace ostrel::host
