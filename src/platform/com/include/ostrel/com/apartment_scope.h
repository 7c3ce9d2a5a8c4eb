// The calling thread's apartment for the span of a scope: entered single-threaded, as a
// user-interface thread's, and left again only when the entry succeeded.
#pragma once

#include "ostrel/com/api.h"

namespace ostrel::com {

class ApartmentScope {
 public:
  ApartmentScope() : status_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ApartmentScope() {
    if (SUCCEEDED(status_)) CoUninitialize();
  }
  ApartmentScope(const ApartmentScope&) = delete;
  ApartmentScope& operator=(const ApartmentScope&) = delete;
  HRESULT status() const { return status_; }

 private:
  HRESULT status_;
};

}  // namespace ostrel::com
