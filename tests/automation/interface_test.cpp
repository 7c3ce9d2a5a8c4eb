// The interface's function table, the member table and the type library agree: every function
// that the type library describes, called through Invoke at the position it records, reaches
// the function of the interface header that bears its name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/member_table.h"
#include "automation/own_type_library.h"
#include "ostrel/com/bstr.h"
#include "ostrel/com/variant.h"
#include "ostrel/quorvane/quorvane.h"

namespace ostrel::testing {
namespace {

// Records which function of _Quorvane was called, and with what.
class Recorder final : public _Quorvane {
 public:
  // Kept as a list, so that a call reaching a second function shows up as well as one reaching the
  // wrong function.
  std::vector<std::string> calls;
  std::u16string last_text;

  // The test hands the type info a _Quorvane pointer directly, so no other interface is offered;
  // the out pointer is still cleared, as COM requires on failure.
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The recorder lives on the stack, so the counts are fixed and Release never deletes it.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  // The IDispatch functions record their names too. A table offset that is too low and lands on
  // one of them then shows up as a wrong name.
  HRESULT GetTypeInfoCount(UINT*) override { return record("GetTypeInfoCount"); }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return record("GetTypeInfo"); }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return record("GetIDsOfNames");
  }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return record("Invoke");
  }
  // From here on, each function passes its own name as a string. The test builds the same strings
  // from the member table, with get_ or put_ in front for a property, so the spelling must match
  // exactly.
  HRESULT get_FolderName(BSTR* v) override { return got("get_FolderName", v); }
  HRESULT put_FolderName(BSTR v) override { return record("put_FolderName", v); }
  HRESULT get_FileName(BSTR* v) override { return got("get_FileName", v); }
  HRESULT put_FileName(BSTR v) override { return record("put_FileName", v); }
  HRESULT get_FileCopyReceiver(BSTR* v) override { return got("get_FileCopyReceiver", v); }
  HRESULT put_FileCopyReceiver(BSTR v) override { return record("put_FileCopyReceiver", v); }
  HRESULT get_FolderCopyReceiver(BSTR* v) override { return got("get_FolderCopyReceiver", v); }
  HRESULT put_FolderCopyReceiver(BSTR v) override { return record("put_FolderCopyReceiver", v); }
  HRESULT get_FileMoveReceiver(BSTR* v) override { return got("get_FileMoveReceiver", v); }
  HRESULT put_FileMoveReceiver(BSTR v) override { return record("put_FileMoveReceiver", v); }
  HRESULT get_FolderMoveReceiver(BSTR* v) override { return got("get_FolderMoveReceiver", v); }
  HRESULT put_FolderMoveReceiver(BSTR v) override { return record("put_FolderMoveReceiver", v); }
  HRESULT ShowSizeFile(VARIANT* r) override { return result("ShowSizeFile", r); }
  HRESULT ShowSizeFolder(VARIANT* r) override { return result("ShowSizeFolder", r); }
  HRESULT FileType(VARIANT* r) override { return result("FileType", r); }
  HRESULT FolderType(VARIANT* r) override { return result("FolderType", r); }
  HRESULT FileAttributesNumber(VARIANT* r) override { return result("FileAttributesNumber", r); }
  HRESULT FileAttributesName(VARIANT* r) override { return result("FileAttributesName", r); }
  HRESULT FolderAttributes(VARIANT* r) override { return result("FolderAttributes", r); }
  HRESULT FileBt(VARIANT* r) override { return result("FileBt", r); }
  HRESULT FolderBt(VARIANT* r) override { return result("FolderBt", r); }
  HRESULT FName(VARIANT* r) override { return result("FName", r); }
  HRESULT FileExist(VARIANT* r) override { return result("FileExist", r); }
  HRESULT FolderExist(VARIANT* r) override { return result("FolderExist", r); }
  HRESULT DataCreated(VARIANT* r) override { return result("DataCreated", r); }
  HRESULT DataLastAccessed(VARIANT* r) override { return result("DataLastAccessed", r); }
  HRESULT DateLastModified(VARIANT* r) override { return result("DateLastModified", r); }
  HRESULT DelAttributesAll(VARIANT* r) override { return result("DelAttributesAll", r); }
  HRESULT InstallAttributesArchive(VARIANT* r) override {
    return result("InstallAttributesArchive", r);
  }
  HRESULT InstallAttributesReadonly(VARIANT* r) override {
    return result("InstallAttributesReadonly", r);
  }
  HRESULT InstallAttributesHidden(VARIANT* r) override {
    return result("InstallAttributesHidden", r);
  }
  HRESULT InstallAttributesSystem(VARIANT* r) override {
    return result("InstallAttributesSystem", r);
  }
  HRESULT DelAttributesArchive(VARIANT* r) override { return result("DelAttributesArchive", r); }
  HRESULT DelAttributesReadonly(VARIANT* r) override { return result("DelAttributesReadonly", r); }
  HRESULT DelAttributesHidden(VARIANT* r) override { return result("DelAttributesHidden", r); }
  HRESULT DelAttributesSystem(VARIANT* r) override { return result("DelAttributesSystem", r); }
  HRESULT DelFile(VARIANT* r) override { return result("DelFile", r); }
  HRESULT DelFolder(VARIANT* r) override { return result("DelFolder", r); }
  // Procedures have no result parameter, so they record the call and write nothing.
  HRESULT FileCopy() override { return record("FileCopy"); }
  HRESULT FolderCopy() override { return record("FolderCopy"); }
  HRESULT FileMove() override { return record("FileMove"); }
  HRESULT FolderMove() override { return record("FolderMove"); }
  HRESULT FolderDateCreated(VARIANT* r) override { return result("FolderDateCreated", r); }
  HRESULT FolderDateLastAccessed(VARIANT* r) override {
    return result("FolderDateLastAccessed", r);
  }
  HRESULT DriveFolder(VARIANT* r) override { return result("DriveFolder", r); }
  HRESULT DriveFile(VARIANT* r) override { return result("DriveFile", r); }

 private:
  HRESULT record(const char* name, BSTR text = nullptr) {
    calls.push_back(name);
    // The argument belongs to the caller and may be freed after the call, so its text is copied.
    last_text = com::Bstr::copy_of(text).str();
    return S_OK;
  }
  // The string passes to the caller, who has to free it. The test looks only at its type, not at
  // its content.
  HRESULT got(const char* name, BSTR* out) {
    *out = SysAllocString(u"from the get");
    return record(name);
  }
  // Writes a Long so that a method's result can be told from the Empty of a procedure; the 7
  // itself is not compared.
  HRESULT result(const char* name, VARIANT* out) {
    out->vt = VT_I4;
    out->lVal = 7;
    return record(name);
  }
};

std::string utf8(const std::u16string_view s) {
  return com::utf16_to_utf8_lossy(s);
}

TEST(FunctionTable, EachDescribedFunctionReachesTheInterfaceFunctionOfItsName) {
  HRESULT status;
  ITypeInfo* info = automation::own_type_info(automation::kAutomationTypeIndex, &status);
  ASSERT_TRUE(info) << std::hex << status;
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  // Copied out because attr is not valid after ReleaseTypeAttr.
  const UINT count = attr->cFuncs;
  info->ReleaseTypeAttr(attr);
  // Stops the test here if the library and the member table disagree on the number of functions,
  // before any function is fetched by index.
  ASSERT_EQ(count, automation::kFunctionCount);

  // Counts functions, not members: a property takes two places, its get and then its put, and
  // anything else takes one. Two properties followed by a method would fill places 0 to 4. The
  // order of kMembers must therefore be the order of the functions in the library.
  size_t function = 0;
  for (const auto& member : automation::kMembers) {
    std::vector<std::pair<std::string, WORD>> expected;
    if (member.kind == automation::MemberKind::kProperty) {
      expected.emplace_back("get_" + utf8(member.name), DISPATCH_PROPERTYGET);
      expected.emplace_back("put_" + utf8(member.name), DISPATCH_PROPERTYPUT);
    } else {
      expected.emplace_back(utf8(member.name), DISPATCH_METHOD);
    }
    for (const auto& [name, flags] : expected) {
      SCOPED_TRACE(name);
      FUNCDESC* desc = nullptr;
      ASSERT_EQ(info->GetFuncDesc(static_cast<UINT>(function), &desc), S_OK);
      // A property's get and put carry the same identifier, so both rounds of the inner loop
      // expect member.id.
      EXPECT_EQ(desc->memid, member.id);
      // oVft is a byte offset into the function table. With the seven functions of IUnknown and
      // IDispatch in front, function 2 sits in slot 9, which is byte 72 where pointers have 8
      // bytes.
      EXPECT_EQ(desc->oVft,
                static_cast<SHORT>((automation::kInheritedSlots + function) * sizeof(void*)));
      const MEMBERID id = desc->memid;
      info->ReleaseFuncDesc(desc);

      // A fresh recorder for each function, so its list holds only what this one call reached.
      Recorder recorder;
      // A Long is sent although the puts take a BSTR: the type info has to convert it using the
      // described parameter type, which is why the recorder later holds the text 5. The raw copy
      // in arg is never cleared, as value remains the owner.
      com::Variant value = com::Variant::i4(5);
      VARIANT arg = value.raw();
      DISPID named = DISPID_PROPERTYPUT;
      const bool is_put = flags == DISPATCH_PROPERTYPUT;
      // Only a put has an argument, and it must be named DISPID_PROPERTYPUT to count as the new
      // value.
      DISPPARAMS params{is_put ? &arg : nullptr, is_put ? &named : nullptr, is_put ? 1u : 0u,
                        is_put ? 1u : 0u};
      com::Variant result;
      // This is the type info's own Invoke, which jumps to the recorded offset in the table;
      // Recorder::Invoke would only record its name. The object is passed as void*, so the cast
      // must first yield the address of the _Quorvane interface.
      ASSERT_EQ(info->Invoke(static_cast<_Quorvane*>(&recorder), id, flags, &params, result.put(),
                             nullptr, nullptr),
                S_OK);
      // Exactly one call with exactly this name: an offset that is off by one slot fails here.
      ASSERT_EQ(recorder.calls, std::vector<std::string>{name});
      // A get returns its string and a method the Long from result(), both delivered as the return
      // value and not as an argument. Puts and procedures leave the result Empty.
      const VARTYPE expected_result = is_put                                           ? VT_EMPTY
                                      : flags == DISPATCH_PROPERTYGET                  ? VT_BSTR
                                      : member.kind == automation::MemberKind::kMethod ? VT_I4
                                                                                       : VT_EMPTY;
      EXPECT_EQ(result.type(), expected_result);
      if (is_put) {
        EXPECT_EQ(recorder.last_text, u"5");
      }
      ++function;
    }
  }
}

}  // namespace
}  // namespace ostrel::testing
