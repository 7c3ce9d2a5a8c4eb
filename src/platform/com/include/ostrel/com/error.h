// ComError: the one error type inside the project, in the manner of a status with a message.
//
// Code throws it; every interface boundary turns it into the status code plus the thread's
// error info (SetErrorInfo), so nothing but a status ever crosses an interface.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include "ostrel/com/bstr.h"

extern "C" {
// The standard description of `code` as a new string (free it with SysFreeString), or null
// when the runtime knows no text for it: the one table, for callers in other languages.
OSTREL_COM_API BSTR OstrelDescribeStatus(HRESULT code);
}

namespace ostrel::com {

class OSTREL_COM_API ComError : public std::exception {
 public:
  ComError(HRESULT code, std::u16string description, std::u16string source = {});
  HRESULT code() const noexcept { return code_; }
  const std::u16string& description() const noexcept { return description_; }
  const std::u16string& source() const noexcept { return source_; }
  const char* what() const noexcept override { return what_.c_str(); }

  // Builds the error from the thread's error info after a call failed with `code`; without
  // error info, the description is the runtime's standard text for the code (may be empty).
  static ComError from_status(HRESULT code);

 private:
  HRESULT code_;
  std::u16string description_;
  std::u16string source_;
  std::string what_;
};

// Throws ComError::from_status(hr) when hr is a failure; passes success codes (S_FALSE too).
inline HRESULT check(HRESULT hr) {
  if (FAILED(hr)) throw ComError::from_status(hr);
  return hr;
}

// The standard description of a status, such as "Permission denied" for 0x800A0046;
// empty when the runtime knows no text for it. The text lives as long as the runtime.
OSTREL_COM_API std::u16string_view describe_status(HRESULT code);

// Sets the thread's error info to (description, source, interface) and returns `code`.
OSTREL_COM_API HRESULT set_error_info(HRESULT code, std::u16string_view description,
                                      std::u16string_view source, REFIID iid = IID_NULL);

namespace detail {
// How many threads hold error info right now. A thread that holds some has counted itself
// before it stored it, so where this reads 0 the calling thread holds none, and a success has
// nothing to clear: the boundary then leaves SetErrorInfo uncalled.
extern OSTREL_COM_API std::atomic<size_t> threads_with_error_info;
}  // namespace detail

// The boundary of an interface method: runs `body`, which returns nothing and throws ComError
// on failure. On success clears the thread's error info and returns S_OK. ComError becomes
// its code and error info; std::bad_alloc E_OUTOFMEMORY; any other exception E_UNEXPECTED.
// Nothing escapes.
template <class Body>
HRESULT boundary(std::u16string_view source, REFIID iid, Body&& body) noexcept {
  try {
    body();
    if (detail::threads_with_error_info.load(std::memory_order_relaxed) != 0)
      SetErrorInfo(0, nullptr);
    return S_OK;
  } catch (const ComError& e) {
    return set_error_info(e.code(), e.description(),
                          e.source().empty() ? source : std::u16string_view(e.source()), iid);
  } catch (const std::bad_alloc&) {
    return set_error_info(E_OUTOFMEMORY, describe_status(E_OUTOFMEMORY), source, iid);
  } catch (...) {
    return set_error_info(E_UNEXPECTED, describe_status(E_UNEXPECTED), source, iid);
  }
}

}  // namespace ostrel::com
