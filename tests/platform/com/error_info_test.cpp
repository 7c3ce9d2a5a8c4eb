#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "expect_failure.h"
#include "ostrel/com/error.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/variant.h"

using ostrel::com::boundary;
using ostrel::com::Bstr;
using ostrel::com::ComError;
using ostrel::com::ComPtr;

namespace {

OSTREL_IID(IID_Sample, 0x12345678, 0x1234, 0x1234, 1, 2, 3, 4, 5, 6, 7, 8);
OSTREL_IID(CLSID_Nobody, 0x12345678, 0x1234, 0x1234, 9, 9, 9, 9, 9, 9, 9, 9);

struct ErrorDetails {
  std::u16string description, source;
  GUID guid{};
};

// Takes the thread's error info; fails the test when there is none.
ErrorDetails take_error_info() {
  ComPtr<IErrorInfo> info;
  EXPECT_EQ(GetErrorInfo(0, info.put()), S_OK);
  ErrorDetails details;
  if (!info) return details;
  Bstr text;
  EXPECT_EQ(info->GetDescription(text.put()), S_OK);
  details.description = text.str();
  EXPECT_EQ(info->GetSource(text.put()), S_OK);
  details.source = text.str();
  info->GetGUID(&details.guid);
  return details;
}

TEST(ErrorInfo, RoundTripTakesTheInfoOnce) {
  ComPtr<ICreateErrorInfo> created;
  ASSERT_EQ(CreateErrorInfo(created.put()), S_OK);
  std::u16string description = u"Нет файла";
  std::u16string source = u"Quorvane";
  created->SetDescription(description.data());
  created->SetSource(source.data());
  created->SetGUID(IID_Sample);
  ASSERT_EQ(SetErrorInfo(0, created.as<IErrorInfo>().get()), S_OK);

  ErrorDetails details = take_error_info();
  EXPECT_EQ(details.description, description);
  EXPECT_EQ(details.source, source);
  EXPECT_EQ(details.guid, IID_Sample);
  IErrorInfo* none = reinterpret_cast<IErrorInfo*>(1);
  EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
  EXPECT_EQ(none, nullptr);
}

TEST(ErrorInfo, BelongsToItsThread) {
  ostrel::com::set_error_info(E_FAIL, u"here", u"main");
  std::thread([] {
    IErrorInfo* info = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
    ostrel::com::set_error_info(E_FAIL, u"there", u"worker");
  }).join();
  EXPECT_EQ(take_error_info().description, u"here");
}

TEST(ErrorInfo, BoundaryTurnsExceptionsIntoStatuses) {
  struct Case {
    void (*body)();
    HRESULT status;
    std::u16string description, source;
  };
  const Case cases[] = {
      {[] { throw ComError(CTL_E_FILENOTFOUND, u"File not found", u"Scripting"); },
       CTL_E_FILENOTFOUND, u"File not found", u"Scripting"},
      {[] { throw ComError(CTL_E_PATHNOTFOUND, u"Path not found"); }, CTL_E_PATHNOTFOUND,
       u"Path not found", u"Sample"},
      {[] { throw std::bad_alloc(); }, E_OUTOFMEMORY, u"Out of memory", u"Sample"},
      {[] { throw std::runtime_error("x"); }, E_UNEXPECTED, u"Catastrophic failure", u"Sample"},
      {[] { throw 42; }, E_UNEXPECTED, u"Catastrophic failure", u"Sample"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(boundary(u"Sample", IID_Sample, c.body), c.status);
    ErrorDetails details = take_error_info();
    EXPECT_EQ(details.description, c.description);
    EXPECT_EQ(details.source, c.source);
    EXPECT_EQ(details.guid, IID_Sample);
  }
  // Success leaves no stale error info behind.
  ostrel::com::set_error_info(E_FAIL, u"stale", u"old");
  EXPECT_EQ(boundary(u"Sample", IID_Sample, [] {}), S_OK);
  IErrorInfo* info = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
}

// A success clears the error info of its own thread only, and skips the clearing only where no
// thread holds any: another thread's info neither hides this thread's from the clearing nor
// is cleared by it, and a thread that ends holding info leaves no count behind.
TEST(ErrorInfo, ASuccessClearsItsOwnThreadsInfoWhateverOtherThreadsHold) {
  ComPtr<IErrorInfo> earlier;
  GetErrorInfo(0, earlier.put());  // none of this thread's is counted from here on
  const size_t before = ostrel::com::detail::threads_with_error_info.load();
  ostrel::com::set_error_info(E_FAIL, u"here", u"main");
  std::thread([] {
    IErrorInfo* info = nullptr;
    EXPECT_EQ(boundary(u"Sample", IID_Sample, [] {}), S_OK);
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
    ostrel::com::set_error_info(E_FAIL, u"there", u"worker");
    EXPECT_EQ(boundary(u"Sample", IID_Sample, [] {}), S_OK);
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
    ostrel::com::set_error_info(E_FAIL, u"left at exit", u"worker");
  }).join();
  EXPECT_EQ(ostrel::com::detail::threads_with_error_info.load(), before + 1);
  EXPECT_EQ(take_error_info().description, u"here");

  ostrel::com::set_error_info(E_FAIL, u"stale", u"old");
  std::thread([] { ostrel::com::set_error_info(E_FAIL, u"there", u"worker"); }).join();
  EXPECT_EQ(boundary(u"Sample", IID_Sample, [] {}), S_OK);
  IErrorInfo* info = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
  EXPECT_EQ(ostrel::com::detail::threads_with_error_info.load(), before);
}

// One table holds every description the system reports: the runtime's own statuses and the
// run-time errors of the scripts' file members, whose numbers scripts test.
TEST(StatusTable, DescribesTheRuntimesAndTheFileMembersCodes) {
  const struct {
    HRESULT code;
    std::u16string_view text;
  } cases[] = {
      {static_cast<HRESULT>(0x800A0005), u"Invalid procedure call or argument"},
      {static_cast<HRESULT>(0x800A0036), u"Bad file mode"},
      {static_cast<HRESULT>(0x800A0039), u"Device I/O error"},
      {static_cast<HRESULT>(0x800A003E), u"Input past end of file"},
      {static_cast<HRESULT>(0x800A0043), u"Too many files"},
      {static_cast<HRESULT>(0x800A0044), u"Device unavailable"},
      {static_cast<HRESULT>(0x800A0046), u"Permission denied"},
      {static_cast<HRESULT>(0x800A0047), u"Disk not ready"},
      {static_cast<HRESULT>(0x800A004A), u"Can't rename with different drive"},
      {static_cast<HRESULT>(0x800A01AD), u"ActiveX component can't create object"},
      {E_UNEXPECTED, u"Catastrophic failure"},
      {E_POINTER, u"Invalid pointer"},
      {static_cast<HRESULT>(0x80010108), u"The object invoked has disconnected from its clients"},
      // A code the runtime has no text for stays without one, rather than borrowing another's.
      {static_cast<HRESULT>(0x800A0001), u""},
      {static_cast<HRESULT>(0x80041234), u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ostrel::com::describe_status(c.code), c.text) << std::hex << c.code;
}

TEST(ErrorInfo, FromStatusPrefersTheThreadsInfo) {
  ostrel::com::set_error_info(CTL_E_PERMISSIONDENIED, u"Denied by the service", u"Scripting");
  ComError with_info = ComError::from_status(CTL_E_PERMISSIONDENIED);
  EXPECT_EQ(with_info.description(), u"Denied by the service");
  EXPECT_EQ(with_info.source(), u"Scripting");
  EXPECT_STREQ(with_info.what(), "0x800A0046: Denied by the service");

  ComError without = ComError::from_status(CTL_E_PERMISSIONDENIED);
  EXPECT_EQ(without.description(), u"Permission denied");
  EXPECT_EQ(without.source(), u"");
  EXPECT_THROW(ostrel::com::check(E_FAIL), ComError);
  EXPECT_EQ(ostrel::com::check(S_FALSE), S_FALSE);
}

// What a caller sees of a status that a call returns without a description of its own: the
// code, and the standard text in the thread's error info under the boundary's source.
TEST(ErrorInfo, ABareStatusReachesTheCallerWithItsStandardText) {
  // A sample: a denial, the two failures the control raises itself, one of the registry.
  const std::pair<HRESULT, std::u16string> cases[] = {
      {CTL_E_PERMISSIONDENIED, u"Permission denied"},
      {CTL_E_OBJECTNOTSET, u"Object variable or With block variable not set"},
      {CTL_E_CANTCREATEOBJECT, u"ActiveX component can't create object"},
      {REGDB_E_CLASSNOTREG, u"Class not registered"},
  };
  for (const auto& [code, text] : cases) {
    SetErrorInfo(0, nullptr);
    const HRESULT status = code;
    EXPECT_EQ(boundary(u"Sample", IID_Sample, [&] { ostrel::com::check(status); }), code);
    ErrorDetails details = take_error_info();
    EXPECT_EQ(details.description, text) << std::hex << code;
    EXPECT_EQ(details.source, u"Sample");
    EXPECT_EQ(details.guid, IID_Sample);
  }
  // A status the runtime has no text for keeps its code and carries no description.
  SetErrorInfo(0, nullptr);
  ComError unknown = ComError::from_status(static_cast<HRESULT>(0x8ABC0001));
  EXPECT_EQ(unknown.description(), u"");
  EXPECT_STREQ(unknown.what(), "0x8ABC0001");
}

// Failing calls of the runtime's own API, as a caller receives them.
TEST(ErrorInfo, FailingRuntimeCallsCarryTheirCodeAndDescription) {
  ostrel::com::Variant text = ostrel::com::Variant::text(Bstr(std::u16string_view(u"abc")));
  EXPECT_TRUE(ostrel::testing::fails_with([&] { text.converted(VT_I4); }, DISP_E_TYPEMISMATCH,
                                          u"Type mismatch"));

  // A class that no one registered, asked of a context that the registry plays no part in.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  ComPtr<IUnknown> object;
  EXPECT_EQ(
      CoCreateInstance(CLSID_Nobody, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, object.put_void()),
      REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(object);
  ErrorDetails details = take_error_info();
  EXPECT_NE(details.description.find(u"is not registered"), std::u16string::npos);
  EXPECT_EQ(details.source, u"ostrel-com");
  CoUninitialize();
}

}  // namespace
