// The identifiers of the tests' small in-process library.
#pragma once

#include "ostrel/com/unknwn.h"

#define TEST_SERVER_CLSID_TEXT u"{5E0C1A2B-3C4D-4E5F-8A9B-0C1D2E3F4A5B}"
#define TEST_SERVER_PROGID u"Ostrel.TestServer.1"

OSTREL_IID(CLSID_TestServer, 0x5E0C1A2B, 0x3C4D, 0x4E5F, 0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A,
           0x5B);
OSTREL_IID(IID_TestServerObject, 0x5E0C1A2B, 0x3C4D, 0x4E5F, 0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F,
           0x4A, 0x5C);

// The one interface of the library's object: IUnknown under an identifier of its own.
struct ITestServerObject : IUnknown {
  static constexpr const IID& iid = IID_TestServerObject;

 protected:
  ~ITestServerObject() = default;
};
