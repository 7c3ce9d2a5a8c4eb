// Apartments: each thread enters one with CoInitializeEx and leaves it with as many
// CoUninitialize calls. The threading model is fixed by the first entry.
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

}  // namespace

extern "C" {

HRESULT CoInitializeEx(void*, DWORD coinit) {
  DWORD model = model_of(coinit);
  if (apartment.entries == 0) {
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
  if (apartment.entries > 0) --apartment.entries;
}

}  // extern "C"
