/*
 * Checks three parts of the COM runtime inside one process: apartments entered and left by
 * threads, class factories registered in memory and revoked by cookie, and GUIDs written and
 * parsed as text. The factories live on the test's stack and count their own references, so a test
 * can tell whether the runtime gave back what it took. The apartment tests run in fresh threads,
 * because an apartment belongs to its thread and would otherwise carry over into later tests.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ostrel/com/error.h"
#include "ostrel/com/ptr.h"

using ostrel::com::ComPtr;

namespace {

OSTREL_IID(CLSID_Sample, 0x0A1B2C3D, 0x4E5F, 0x6071, 0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8,
           0xF9);
// Differs from CLSID_Sample only in the last byte. Factory does not answer to it, so asking for it
// yields E_NOINTERFACE.
OSTREL_IID(IID_Other, 0x0A1B2C3D, 0x4E5F, 0x6071, 0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xFA);

// A factory on the stack that creates objects that are the factory itself, so a test can see
// which factory answered.
struct Factory : IClassFactory {
  // Starts at 1 for the stack itself, so a runtime that releases all it took brings the count back
  // to exactly 1. Nothing is deleted at zero.
  ULONG references = 1;
  int created = 0;
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *object = this;
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    // Counted before the interface query, so a creation that ends in E_NOINTERFACE counts too,
    // while a refused aggregation does not.
    ++created;
    return QueryInterface(riid, object);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

TEST(Apartments, CountedPerThreadWithOneModel) {
  std::thread([] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    // S_OK and S_FALSE both count as entries and need one CoUninitialize each; the refused change
    // of model needs none.
    CoUninitialize();
    CoUninitialize();
    // Fully left: a new model may be chosen.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
  }).join();
  std::thread([] { EXPECT_EQ(CoInitialize(nullptr), S_OK); }).join();
}

// The thread's error information, as the runtime makes it, with one reference kept here.
ComPtr<IErrorInfo> set_error_info() {
  ComPtr<ICreateErrorInfo> create;
  EXPECT_EQ(CreateErrorInfo(create.put()), S_OK);
  ComPtr<IErrorInfo> info;
  create->QueryInterface(IID_IErrorInfo, info.put_void());
  // The thread's slot takes its own reference and create gives its own up on return, so the
  // caller's pointer holds the only one left once the slot is cleared.
  SetErrorInfo(0, info.get());
  return info;
}

// Release returns the count after its decrement, so the pair reads the count and leaves it
// unchanged. The caller must hold a reference.
ULONG references_of(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

TEST(Apartments, LeavingDropsTheThreadsErrorInfoAlsoWhenTheThreadEndsInside) {
  ComPtr<IErrorInfo> left, ended;
  std::thread([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    left = set_error_info();
    CoUninitialize();
    EXPECT_EQ(references_of(left.get()), 1u);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ended = set_error_info();  // and the thread ends without CoUninitialize
  }).join();
  // Read after the join, when the thread's exit has already dropped its slot.
  EXPECT_EQ(references_of(ended.get()), 1u);
}

TEST(Creation, ProcessFactoriesStackAndRevoke) {
  Factory first, second;
  DWORD cookie1 = 0, cookie2 = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_Sample, &first, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                  &cookie1),
            S_OK);
  ASSERT_EQ(CoRegisterClassObject(CLSID_Sample, &second, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                  &cookie2),
            S_OK);
  EXPECT_NE(cookie1, cookie2);
  {
    // The created object is the factory itself, so this scope must end before second.references is
    // compared with 1.
    ComPtr<IUnknown> object;
    ASSERT_EQ(CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_ALL, IID_IUnknown, object.put_void()),
              S_OK);
    // Of two registrations for one class, the later answers.
    EXPECT_EQ(second.created, 1);
    EXPECT_EQ(CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_ALL, IID_Other, object.put_void()),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    Factory outer;
    EXPECT_EQ(CoCreateInstance(CLSID_Sample, &outer, CLSCTX_ALL, IID_IUnknown, object.put_void()),
              CLASS_E_NOAGGREGATION);
    // A context the factory was not registered for does not find it.
    EXPECT_EQ(CoGetClassObject(CLSID_Sample, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                               object.put_void()),
              REGDB_E_CLASSNOTREG);
  }
  ASSERT_EQ(CoRevokeClassObject(cookie2), S_OK);
  EXPECT_EQ(CoRevokeClassObject(cookie2), CO_E_OBJNOTREG);
  EXPECT_EQ(second.references, 1u);
  {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_Sample, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.put_void()),
              S_OK);
    // With the second registration revoked, the first one answers again.
    EXPECT_EQ(factory.get(), &first);
  }
  ASSERT_EQ(CoRevokeClassObject(cookie1), S_OK);
  EXPECT_EQ(first.references, 1u);
  EXPECT_EQ(CoRegisterClassObject(CLSID_Sample, nullptr, CLSCTX_ALL, 0, &cookie1), E_INVALIDARG);
}

TEST(Identifiers, GuidText) {
  // Two braces, 32 digits and 4 hyphens make 38 characters, and the terminator makes 39. A buffer
  // of 38 is therefore refused with 0.
  OLECHAR buffer[39];
  ASSERT_EQ(StringFromGUID2(CLSID_Sample, buffer, 39), 39);
  EXPECT_EQ(std::u16string_view(buffer), u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
  EXPECT_EQ(StringFromGUID2(CLSID_Sample, buffer, 38), 0);
  CLSID parsed;
  ASSERT_EQ(CLSIDFromString(u"{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}", &parsed), S_OK);
  EXPECT_EQ(parsed, CLSID_Sample);
  // In turn: a digit short, no closing brace, a letter that is no hex digit, a misplaced hyphen,
  // and a trailing space.
  for (const char16_t* bad :
       {u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F}", u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
        u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8FG}", u"{0A1B2C3D-4E5F-60718-293-A4B5C6D7E8F9}",
        u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9} "})
    EXPECT_EQ(CLSIDFromString(bad, &parsed), CO_E_CLASSSTRING)
        << std::string(bad, bad + std::char_traits<char16_t>::length(bad));
}

}  // namespace
