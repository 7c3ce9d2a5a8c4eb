// Apartments: each thread enters one with CoInitializeEx and leaves it with as many
// CoUninitialize calls, or when the thread ends while still inside it (a thread of a language
// runtime may never call CoUninitialize: nothing tells it that the thread is ending). The
// threading model is fixed by the first entry. Leaving drops what the apartment holds for the
// thread: its error information.
#include "ostrel/com/api.h"

namespace {

struct Apartment {
  unsigned entries = 0;
  DWORD model = 0;
};

thread_local Apartment apartment;

DWORD model_of(DWORD coinit) {
  return coinit & COINIT_APARTMENTTHREADED;
}

void leave() {
  apartment.entries = 0;
  SetErrorInfo(0, nullptr);
}

// Leaves the apartment when the thread ends inside it. It is made after the thread's error
// information has been touched, so it is destroyed before that is (thread-local objects go in
// the reverse order of their making) and may still clear it.
struct ThreadEnd {
  ThreadEnd() = default;
  ThreadEnd(const ThreadEnd&) = delete;
  ThreadEnd& operator=(const ThreadEnd&) = delete;
  ~ThreadEnd() {
    if (apartment.entries > 0) leave();
  }
};

void leave_at_thread_end() {
  SetErrorInfo(0, nullptr);
  thread_local ThreadEnd end;
  static_cast<void>(end);
}

}  // namespace

extern "C" {

HRESULT CoInitializeEx(void*, DWORD coinit) {
  DWORD model = model_of(coinit);
  if (apartment.entries == 0) {
    leave_at_thread_end();
    apartment.model = model;
    apartment.entries = 1;
    return S_OK;
  }
  if (apartment.model != model) return RPC_E_CHANGED_MODE;
  ++apartment.entries;
  return S_FALSE;
}

HRESULT CoInitialize(void* reserved) {
  return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize(void) {
  if (apartment.entries == 1) {
    leave();
  } else if (apartment.entries > 1) {
    --apartment.entries;
  }
}

}  // extern "C"
