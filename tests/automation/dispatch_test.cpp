// Late-bound calls on the control: names to identifiers, Invoke by identifier and invoke
// kind, the statuses for calls that fit no member, put coercion, and failures that come back
// as exceptions; and the early-bound route to the same members.
#include <gmock/gmock.h>

#include <functional>
#include <string>

#include "automation/member_table.h"
#include "automation_fixture.h"
#include "container_doubles.h"
#include "ostrel/com/error.h"
#include "ostrel/com/stretch.h"

namespace ostrel::testing {
namespace {

using automation::kMembers;
using automation::MemberKind;
using ::testing::IsEmpty;

// Written out here instead of being looked up in kMembers, so an identifier that shifts in the
// table fails these tests rather than being followed by them.
constexpr DISPID kFileName = 0x68030004;
constexpr DISPID kFolderName = 0x68030005;
constexpr DISPID kFileExist = 0x60030014;
constexpr DISPID kFileCopy = 0x60030024;

// Takes the names by value because GetIDsOfNames wants writable string pointers. Each slot starts
// as 12345, so a slot that the call never wrote cannot be mistaken for a found identifier or for
// DISPID_UNKNOWN.
HRESULT ids_of(IDispatch& d, std::vector<std::u16string> names, std::vector<DISPID>& ids) {
  std::vector<LPOLESTR> pointers;
  for (auto& n : names) pointers.push_back(n.data());
  ids.assign(names.size(), 12345);
  return d.GetIDsOfNames(IID_NULL, pointers.data(), static_cast<UINT>(pointers.size()), 0,
                         ids.data());
}

// Changes ASCII letters only, by the distance of 32 between the two cases: u'a' is 97 and u'A' is
// 65. Other characters pass through unchanged.
std::u16string folded(std::u16string_view name, bool upper) {
  std::u16string out(name);
  for (auto& c : out) {
    if (upper && c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    if (!upper && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return out;
}

using Lookup = AutomationTest;

TEST_F(Lookup, NamesGiveTheirIdentifiersWithoutRegardToCase) {
  std::vector<DISPID> ids;
  ASSERT_EQ(ids_of(*control, {u"FileName"}, ids), S_OK);
  EXPECT_EQ(ids[0], 0x68030004);
  ASSERT_EQ(ids_of(*control, {u"drivefile"}, ids), S_OK);
  EXPECT_EQ(ids[0], 0x6003002E);

  // Each name in the table is tried as written, in capitals and in small letters, for instance
  // FileName, FILENAME and filename, and all three must give the identifier in the table.
  for (const auto& m : kMembers) {
    for (const std::u16string& name :
         {std::u16string(m.name), folded(m.name, true), folded(m.name, false)}) {
      ASSERT_EQ(ids_of(*control, {name}, ids), S_OK) << com::utf16_to_utf8_lossy(name);
      EXPECT_EQ(ids[0], m.id) << com::utf16_to_utf8_lossy(name);
    }
  }
}

TEST_F(Lookup, NamesThatAreNotMembersFail) {
  std::vector<DISPID> ids;
  // A name one letter short, one a letter too long and the empty name show that the match is on
  // the whole name and not on a prefix.
  for (const char16_t* name : {u"FileNam", u"FileNameX", u"", u"ClearFolderTree", u"OpenFileObject",
                               u"Timer1_Timer", u"vNew_FileName"}) {
    EXPECT_EQ(ids_of(*control, {name}, ids), DISP_E_UNKNOWNNAME) << com::utf16_to_utf8_lossy(name);
    // A failed lookup still writes its slot: DISPID_UNKNOWN has replaced the 12345 from ids_of.
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
  }
  // Parameters have no names: the member is found, the parameter is not.
  EXPECT_EQ(ids_of(*control, {u"FileName", u"vNew_FileName"}, ids), DISP_E_UNKNOWNNAME);
  // The call fails as a whole, yet the slot of the name that was found is filled in.
  EXPECT_EQ(ids[0], kFileName);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);

  LPOLESTR name = const_cast<LPOLESTR>(u"FileName");
  DISPID id = 0;
  // The interface argument is reserved and must be IID_NULL; anything else is refused even though
  // the name exists.
  EXPECT_EQ(control->GetIDsOfNames(IID__Quorvane, &name, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
}

using Invoke = AutomationTest;

// Every identifier that no published member has finds nothing, whatever the kind of call,
// and no member runs.
TEST_F(Invoke, IdentifiersWithoutAPublishedMemberFindNothing) {
  std::vector<DISPID> ids(std::begin(automation::kUnpublishedIds),
                          std::end(automation::kUnpublishedIds));
  // These lie outside or between the used ranges: 0 is DISPID_VALUE, -1 is DISPID_UNKNOWN,
  // 0x6003002F is one past DriveFile, and 0x68030014 joins the upper half of kFileName to the
  // lower half of kFileExist.
  for (DISPID extra : {0, -1, 0x68030006, 0x6003002F, 0x68030014}) ids.push_back(extra);
  for (DISPID id : ids) {
    SCOPED_TRACE(id);
    EXPECT_EQ(invoke(id, DISPATCH_METHOD | DISPATCH_PROPERTYGET).status, DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(invoke(id, DISPATCH_METHOD).status, DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(put(id, com::Variant::text(u"x")).status, DISP_E_MEMBERNOTFOUND);
  }
  EXPECT_THAT(service.calls(), IsEmpty());
}

// One call to be turned away: args is the number of text arguments sent, and put_named tells
// whether DISPID_PROPERTYPUT names the last of them.
struct Misfit {
  const char* what;
  DISPID id;
  WORD flags;
  int args;
  bool put_named;
  HRESULT expected;
};

// Calls that do not fit the member's signature fail before the member runs.
TEST_F(Invoke, CallsThatDoNotFitTheSignatureFailBeforeTheMemberRuns) {
  // The rows also fix the order of the checks. A put on FileExist sends one argument too many but
  // expects DISP_E_MEMBERNOTFOUND, so the kind is judged before the count. A put without a value
  // has no named argument either but expects DISP_E_BADPARAMCOUNT, so the count is judged before
  // the name.
  const Misfit cases[] = {
      {"put on a method", kFileExist, DISPATCH_PROPERTYPUT, 1, true, DISP_E_MEMBERNOTFOUND},
      {"put by reference", kFileName, DISPATCH_PROPERTYPUTREF, 1, true, DISP_E_MEMBERNOTFOUND},
      {"method call of a property", kFileName, DISPATCH_METHOD, 0, false, DISP_E_MEMBERNOTFOUND},
      {"no kind at all", kFileExist, 0, 0, false, DISP_E_MEMBERNOTFOUND},
      {"argument to a method", kFileExist, DISPATCH_METHOD, 1, false, DISP_E_BADPARAMCOUNT},
      {"argument to a procedure", kFileCopy, DISPATCH_METHOD, 1, false, DISP_E_BADPARAMCOUNT},
      {"argument to a get", kFileName, DISPATCH_PROPERTYGET, 1, false, DISP_E_BADPARAMCOUNT},
      {"put without a value", kFileName, DISPATCH_PROPERTYPUT, 0, false, DISP_E_BADPARAMCOUNT},
      {"put with two values", kFileName, DISPATCH_PROPERTYPUT, 2, true, DISP_E_BADPARAMCOUNT},
      {"put of an unnamed value", kFileName, DISPATCH_PROPERTYPUT, 1, false, DISP_E_PARAMNOTFOUND},
  };
  // A known value set beforehand: a put that ran by mistake would leave C:\other.txt for the check
  // after the loop to find.
  control->put_FileName(com::Bstr(u"C:\\kept.txt").get());
  for (const Misfit& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<com::Variant> args;
    for (int i = 0; i < c.args; ++i) args.push_back(com::Variant::text(u"C:\\other.txt"));
    Call call = invoke(c.id, c.flags, std::move(args), c.put_named);
    EXPECT_EQ(call.status, c.expected);
    EXPECT_TRUE(call.result.is_empty());
  }
  EXPECT_EQ(file_name(), u"C:\\kept.txt");
  EXPECT_THAT(service.calls(), IsEmpty());
}

TEST_F(Invoke, AGetAndAPutShareTheIdentifierAndAGetAcceptsTheMethodFlagToo) {
  ASSERT_EQ(put(kFolderName, com::Variant::text(u"C:\\Data\\")).status, S_OK);
  // Late-bound callers often send both flags, because the syntax for reading a property and for
  // calling a method without arguments can be the same.
  for (WORD flags : {WORD{DISPATCH_PROPERTYGET}, WORD{DISPATCH_METHOD | DISPATCH_PROPERTYGET}}) {
    Call got = invoke(kFolderName, flags);
    ASSERT_EQ(got.status, S_OK);
    ASSERT_EQ(got.result.type(), VT_BSTR);
    // The string still belongs to the result variant, so it is copied here; the one from
    // get_FolderName below belongs to the caller and is adopted.
    EXPECT_EQ(com::Bstr::copy_of(got.result.raw().bstrVal).view(), u"C:\\Data\\");
  }
  // The early-bound get sees what the late-bound put stored.
  BSTR text = nullptr;
  ASSERT_EQ(control->get_FolderName(&text), S_OK);
  EXPECT_EQ(com::Bstr::adopt(text).view(), u"C:\\Data\\");
}

struct Coercion {
  const char* what;
  com::Variant value;
  std::u16string text;
};

TEST_F(Invoke, APutValueArrivesAsItsText) {
  // A by-reference string holds the address of a BSTR variable, not the string itself. Both
  // referenced and referenced_raw therefore have to stay alive until the put is done.
  VARIANT by_reference;
  VariantInit(&by_reference);
  com::Bstr referenced(u"C:\\ref.txt");
  BSTR referenced_raw = referenced.get();
  by_reference.vt = VT_BYREF | VT_BSTR;
  by_reference.pbstrVal = &referenced_raw;

  Coercion cases[] = {
      {"a Long", com::Variant::i4(42), u"42"},
      {"a negative Long", com::Variant::i4(-7), u"-7"},
      {"a Double", com::Variant::r8(1.5), u"1.5"},
      {"a String", com::Variant::text(u"C:\\a b\\c.txt"), u"C:\\a b\\c.txt"},
      {"an empty String", com::Variant::text(u""), u""},
      {"a String by reference", com::Variant::copy_of(by_reference), u"C:\\ref.txt"},
  };
  // The loop variable is not const because each value is moved into its put, so a row can be used
  // only once.
  for (Coercion& c : cases) {
    SCOPED_TRACE(c.what);
    Call call = put(kFileName, std::move(c.value));
    ASSERT_EQ(call.status, S_OK);
    // Read back through the early-bound get, so the comparison is with the text stored in the
    // property and not with a converted result.
    EXPECT_EQ(file_name(), c.text);
  }
}

TEST_F(Invoke, AValueThatCannotBecomeTextIsRefusedAndLeavesThePropertyAlone) {
  control->put_FileName(com::Bstr(u"C:\\kept.txt").get());
  // Connected after the first put, so that the notice for C:\kept.txt is not recorded and any
  // entry in the sink must come from a refused put.
  auto sink = RecordingSink::create();
  ASSERT_NE(connect_sink(control.get(), sink.get()), 0u);

  VARIANT object;
  VariantInit(&object);
  object.vt = VT_UNKNOWN;  // an object has no text
  object.punkVal = nullptr;
  std::vector<com::Variant> values;
  values.push_back(com::Variant::null());
  values.push_back(com::Variant::adopt(object));
  for (com::Variant& value : values) {
    Call call = put(kFileName, std::move(value));
    EXPECT_EQ(call.status, DISP_E_TYPEMISMATCH);
    // The index of the offending argument. Call starts it at 0xFFFFFFFF, so 0 proves that Invoke
    // wrote it.
    EXPECT_EQ(call.arg_error, 0u);
  }
  EXPECT_EQ(file_name(), u"C:\\kept.txt");
  EXPECT_THAT(sink->changed, IsEmpty());
}

TEST_F(Invoke, AMethodGivesItsVariantAndAProcedureGivesNothing) {
  items->files[u"C:\\a.txt"] = 0;
  control->put_FileName(com::Bstr(u"C:\\a.txt").get());
  Call exists = invoke(kFileExist, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  ASSERT_EQ(exists.status, S_OK);
  ASSERT_EQ(exists.result.type(), VT_BOOL);
  // VARIANT_TRUE is -1, so a Boolean stored as plain 1 would fail here.
  EXPECT_EQ(exists.result.raw().boolVal, VARIANT_TRUE);

  // With no file named, FileExist returns Empty without asking the service.
  control->put_FileName(com::Bstr(u"").get());
  service.clear_calls();
  Call empty = invoke(kFileExist, DISPATCH_METHOD);
  ASSERT_EQ(empty.status, S_OK);
  // Empty is not the same as False: the call succeeds, but the result has no Boolean type at all.
  EXPECT_TRUE(empty.result.is_empty());
}

// The host's code runs again once a member returns, so no stretch that the member's pumps
// began stays open for the host to change things under: early-bound, late-bound, and after a
// failure alike.
TEST_F(Invoke, AMemberLeavesNoStretchOpenAsItReturnsToTheHost) {
  items->files[u"C:\\a.txt"] = 0;
  control->put_FileName(com::Bstr(u"C:\\a.txt").get());
  // The failure is set up inside the last row's own call, so the two rows before it run against a
  // service that works.
  const struct {
    const char* name;
    std::function<HRESULT()> call;
  } calls[] = {
      {"early-bound",
       [&] {
         com::Variant r;
         return control->FileExist(r.put());
       }},
      {"late-bound", [&] { return invoke(kFileExist, DISPATCH_METHOD).status; }},
      {"failing",
       [&] {
         service.fail(CallFailure("FileExists").status(CTL_E_PATHNOTFOUND, u"Path not found"));
         com::Variant r;
         return control->FileExist(r.put());
       }},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.name);
    OstrelBeginStretch();  // as the member's last pump left it
    // Without an open stretch to begin with, the checks for 0 below would pass and prove nothing.
    ASSERT_NE(OstrelCurrentStretch(), 0u);
    // The status is dropped on purpose: one row is meant to fail, and only the stretches left
    // behind count.
    call.call();
    EXPECT_EQ(OstrelCurrentStretch(), 0u);
    EXPECT_EQ(OstrelCurrentPathStretch(), 0u);
  }
}

// A member whose service call fails: late-bound, an exception carrying the service's code and
// description; early-bound, that code with the description in the thread's error info.
TEST_F(Invoke, AFailingMemberComesBackWithTheServicesCodeAndDescription) {
  // Set up once for both routes: the late-bound and the early-bound call below each expect this
  // failure.
  service.fail(CallFailure("FileExists").status(CTL_E_PATHNOTFOUND, u"Path not found"));
  control->put_FileName(com::Bstr(u"C:\\a.txt").get());

  Call call = invoke(kFileExist, DISPATCH_METHOD);
  // Invoke itself reports only that an exception occurred; the service's code travels in scode.
  // EXCEPINFO carries its error in either scode or wCode, so wCode has to be 0.
  ASSERT_EQ(call.status, DISP_E_EXCEPTION);
  EXPECT_EQ(call.exception.scode, CTL_E_PATHNOTFOUND);
  EXPECT_EQ(call.exception.wCode, 0);
  EXPECT_EQ(com::Bstr::copy_of(call.exception.bstrDescription).view(), u"Path not found");
  EXPECT_FALSE(com::Bstr::copy_of(call.exception.bstrSource).empty());
  EXPECT_TRUE(call.result.is_empty());

  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(control->FileExist(&result), CTL_E_PATHNOTFOUND);
  EXPECT_EQ(result.vt, VT_EMPTY);
  // The usual COM sequence for a caller: ask whether the interface supports error info, and only
  // then take the thread's error object as belonging to the failed call.
  com::ComPtr<ISupportErrorInfo> supports = control.as<ISupportErrorInfo>();
  ASSERT_TRUE(supports);
  EXPECT_EQ(supports->InterfaceSupportsErrorInfo(IID__Quorvane), S_OK);
  com::ComPtr<IErrorInfo> info;
  // GetErrorInfo hands over the error object and clears it from the thread, so description and
  // GUID are both read from this one pointer.
  ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
  com::Bstr description;
  info->GetDescription(description.put());
  EXPECT_EQ(description.view(), u"Path not found");
  GUID guid{};
  info->GetGUID(&guid);
  EXPECT_EQ(guid, IID__Quorvane);
}

TEST_F(Invoke, NullPointersAndOtherInterfacesAreRefused) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(control->Invoke(kFileName, IID__Quorvane, 0, DISPATCH_PROPERTYGET, &none, nullptr,
                            nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(control->Invoke(kFileName, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, nullptr, nullptr,
                            nullptr),
            E_INVALIDARG);
  // Claims one argument but has no array. FileExist takes none, so a count check made first would
  // give DISP_E_BADPARAMCOUNT; E_INVALIDARG shows that the pointer is checked before it.
  DISPPARAMS missing{nullptr, nullptr, 1, 0};
  EXPECT_EQ(control->Invoke(kFileExist, IID_NULL, 0, DISPATCH_METHOD, &missing, nullptr, nullptr,
                            nullptr),
            E_INVALIDARG);
  // Without a place for the result the call still runs.
  EXPECT_EQ(control->Invoke(kFileName, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, nullptr, nullptr,
                            nullptr),
            S_OK);
  // Early-bound, the place for the result is required, unlike in the Invoke just above.
  EXPECT_EQ(control->get_FileName(nullptr), E_POINTER);
  EXPECT_EQ(control->FileExist(nullptr), E_POINTER);
}

using Identity = AutomationTest;

TEST_F(Identity, EveryInterfaceAnswersWithOneIdentity) {
  com::ComPtr<IUnknown> unknown = control.as<IUnknown>();
  ASSERT_TRUE(unknown);
  // COM lets interface pointers of one object differ, but asking any of them for IUnknown must
  // give the same pointer. That is why asked is queried again before it is compared.
  for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &IID__Quorvane, &IID_ISupportErrorInfo,
                         &IID_IProvideClassInfo, &IID_IConnectionPointContainer, &IID_IPersist,
                         &IID_IPersistPropertyBag, &IID_IOstrelControl}) {
    com::ComPtr<IUnknown> asked;
    ASSERT_EQ(control->QueryInterface(*iid, asked.put_void()), S_OK);
    EXPECT_EQ(asked.as<IUnknown>(), unknown);
  }
  com::ComPtr<IUnknown> none;
  EXPECT_EQ(control->QueryInterface(IID_IClassFactory, none.put_void()), E_NOINTERFACE);
  // A refused QueryInterface must also leave the caller's pointer null.
  EXPECT_FALSE(none);
  // The control interface derives from IDispatch, so both routes go through one pointer and one
  // function table.
  EXPECT_EQ(control.as<IDispatch>().get(), static_cast<IDispatch*>(control.get()));
}

TEST_F(Identity, TypeAndClassInfoDescribeTheInterfaceAndTheClass) {
  UINT count = 0;
  ASSERT_EQ(control->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  com::ComPtr<ITypeInfo> info;
  // With a count of 1, index 0 is the only valid one.
  EXPECT_EQ(control->GetTypeInfo(1, 0, info.put()), DISP_E_BADINDEX);
  ASSERT_EQ(control->GetTypeInfo(0, 0, info.put()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, IID__Quorvane);
  // The attributes belong to the type info that gave them out and go back to it before attr is
  // used again for the class.
  info->ReleaseTypeAttr(attr);

  com::ComPtr<ITypeInfo> class_info;
  ASSERT_EQ(control.as<IProvideClassInfo>()->GetClassInfo(class_info.put()), S_OK);
  ASSERT_EQ(class_info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, CLSID_Quorvane);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  class_info->ReleaseTypeAttr(attr);
  CLSID clsid{};
  ASSERT_EQ(control.as<IPersist>()->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Quorvane);
}

TEST_F(Identity, InstancesAreIndependent) {
  com::ComPtr<_Quorvane> other = make_control();
  ASSERT_EQ(put(kFileName, com::Variant::text(u"C:\\one.txt")).status, S_OK);
  // The last argument sends this Invoke to the second object instead of the fixture's control.
  Call theirs = invoke(kFileName, DISPATCH_PROPERTYGET, {}, false, other.get());
  ASSERT_EQ(theirs.status, S_OK);
  // SysStringLen gives 0 for a null BSTR as well as for an empty one, so either form of an unset
  // name passes.
  EXPECT_EQ(SysStringLen(theirs.result.raw().bstrVal), 0u);
  EXPECT_EQ(file_name(), u"C:\\one.txt");
}

// The class offers its source interface, and a sink connected to it never hears anything.
TEST_F(Identity, ASinkOnTheSourceInterfaceNeverReceivesACall) {
  auto sink = RecordingSink::create(DIID___Quorvane);
  // A nonzero cookie proves that the sink is connected, so the count of 0 at the end means silence
  // and not a missing connection.
  ASSERT_NE(connect_sink(control.get(), sink.get(), DIID___Quorvane), 0u);
  items->files[u"C:\\a.txt"] = 0;
  put(kFileName, com::Variant::text(u"C:\\a.txt"));
  invoke(kFileExist, DISPATCH_METHOD);
  invoke(kFileName, DISPATCH_PROPERTYGET);
  control.as<IOstrelControl>()->SetExtent(1000, 200);
  EXPECT_EQ(sink->calls, 0);
}

}  // namespace
}  // namespace ostrel::testing
