#include "control/queries/icu_number_symbols.h"

#include <dlfcn.h>
#include <unicode/unum.h>
#include <unicode/uvernum.h>

#include <mutex>

namespace ostrel::control {
namespace {

// ICU renames every entry point with its major version (unum_open is unum_open_72), and the
// headers' macros know the name; spelling it through them keeps the lookup in step with the
// headers the control was built against.
#define OSTREL_ICU_TEXT(name) #name
#define OSTREL_ICU_SYMBOL(name) OSTREL_ICU_TEXT(name)
#define OSTREL_ICU_LIBRARY(major) "libicui18n.so." OSTREL_ICU_TEXT(major)

struct NumberFormatCalls {
  decltype(&unum_open) open = nullptr;
  decltype(&unum_getSymbol) get_symbol = nullptr;
  decltype(&unum_close) close = nullptr;
};

template <typename Function>
bool Bind(void* library, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(::dlsym(library, name));
  return *function != nullptr;
}

// The library stays loaded for the life of the process once a member has needed it.
const NumberFormatCalls* LoadNumberFormatCalls() {
  static NumberFormatCalls calls;
  static bool loaded = false;
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = ::dlopen(OSTREL_ICU_LIBRARY(U_ICU_VERSION_MAJOR_NUM), RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    loaded = Bind(library, OSTREL_ICU_SYMBOL(unum_open), &calls.open) &&
             Bind(library, OSTREL_ICU_SYMBOL(unum_getSymbol), &calls.get_symbol) &&
             Bind(library, OSTREL_ICU_SYMBOL(unum_close), &calls.close);
  });
  return loaded ? &calls : nullptr;
}

}  // namespace

std::optional<std::u16string> IcuGroupingSeparator(const std::string& icu_name) {
  const NumberFormatCalls* icu = LoadNumberFormatCalls();
  if (!icu) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  UNumberFormat* format = icu->open(UNUM_DECIMAL, nullptr, 0,
                                    icu_name.empty() ? "root" : icu_name.c_str(), nullptr, &status);
  if (U_FAILURE(status) || !format) return std::nullopt;
  UChar separator[16];
  int32_t length = icu->get_symbol(format, UNUM_GROUPING_SEPARATOR_SYMBOL, separator, 16, &status);
  icu->close(format);
  if (U_FAILURE(status) || length < 0 || length > 16) return std::nullopt;
  return std::u16string(separator, separator + length);
}

}  // namespace ostrel::control
