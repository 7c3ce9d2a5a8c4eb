// The loaded type library and its type descriptions.
//
// One TypeLibrary owns every description it hands out and counts references for all of them:
// a description keeps its library alive, as callers expect of the platform's type infos.
#pragma once

#include <memory>
#include <vector>

#include "ostrel/com/single_interface.h"
#include "ostrel/com/typelib.h"
#include "ostrel/com/typelib_model.h"
#include "typelib/dispatch_plan.h"

namespace ostrel::com::detail {

// A constant of the model as a VARIANT (a BSTR is allocated); E_OUTOFMEMORY if it cannot be.
HRESULT variant_of(const TypeLibraryModel::Value& value, VARIANT* out);

// What dispatch needs of one type, worked out once when the library loads: the functions by
// identifier and invoke kind, and the members' names in a case-folded hash table.
class DispatchIndex {
 public:
  // The index of a member's function for each invoke kind, kNone where it has none.
  struct FunctionsByKind {
    static constexpr int32_t kNone = -1;
    int32_t method = kNone;   // INVOKE_FUNC
    int32_t get = kNone;      // INVOKE_PROPERTYGET
    int32_t put = kNone;      // INVOKE_PROPERTYPUT
    int32_t put_ref = kNone;  // INVOKE_PROPERTYPUTREF
  };
  struct Member {
    MEMBERID id;
    FunctionsByKind by_kind;
  };

  DispatchIndex(const TypeLibraryModel& model, const TypeLibraryModel::Type& type);

  const Member* find(MEMBERID id) const;
  // The identifier of the member named `name`, compared without regard to ASCII case.
  bool lookup(const OLECHAR* name, MEMBERID* id) const;
  const CallPlan& plan(size_t function) const { return *plans_[function]; }

 private:
  struct NameSlot {
    uint32_t hash = 0;
    MEMBERID id = 0;
    const std::u16string* name = nullptr;  // nullptr: the slot is free
  };
  std::vector<Member> members_;                   // sorted by id
  std::vector<NameSlot> names_;                   // open addressing; the size is a power of two
  std::vector<std::unique_ptr<CallPlan>> plans_;  // one per function
};

class TypeLibrary;

class TypeDescription final : public ITypeInfo {
 public:
  enum class View {
    kDeclared,       // the type as the library declares it
    kInterfaceHalf,  // the function-table half of a dual interface
    kExternal,       // a type of an imported library, known by name and identifier only
  };
  TypeDescription(TypeLibrary& library, View view, uint32_t index);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetTypeAttr(TYPEATTR** attr) override;
  HRESULT GetTypeComp(ITypeComp** comp) override;
  HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override;
  HRESULT GetVarDesc(UINT index, VARDESC** desc) override;
  HRESULT GetNames(MEMBERID id, BSTR* names, UINT capacity, UINT* count) override;
  HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override;
  HRESULT GetImplTypeFlags(UINT index, INT* flags) override;
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override;
  // Calls the member `id` of `instance`, which points at an object whose function table is
  // this type's, with the statuses that DispInvoke lists (typelib.h).
  HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepinfo, UINT* arg_error) override;
  HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* help_context,
                           BSTR* help_file) override;
  HRESULT GetDllEntry(MEMBERID id, INVOKEKIND kind, BSTR* dll, BSTR* name, WORD* ordinal) override;
  HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override;
  HRESULT AddressOfMember(MEMBERID id, INVOKEKIND kind, void** address) override;
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
  HRESULT GetMops(MEMBERID id, BSTR* mops) override;
  HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) override;
  void ReleaseTypeAttr(TYPEATTR* attr) override;
  void ReleaseFuncDesc(FUNCDESC* desc) override;
  void ReleaseVarDesc(VARDESC* desc) override;

 private:
  const TypeLibraryModel::Type* declared() const;
  const std::vector<TypeLibraryModel::Function>& functions() const;
  // The function for `id`, preferring a get over a put, as names and documentation want.
  const TypeLibraryModel::Function* function_of(MEMBERID id) const;
  // The variable (an enum's constant) for `id`, or nullptr.
  const TypeLibraryModel::Variable* variable_of(MEMBERID id) const;
  // The function that Invoke calls for `id` and `flags`: its index, or FunctionsByKind::kNone.
  int32_t called_function(MEMBERID id, WORD flags) const;
  // Invoke without its trace, and with it.
  HRESULT call(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
               EXCEPINFO* excepinfo, UINT* arg_error);
  [[gnu::noinline]] HRESULT traced_call(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params,
                                        VARIANT* result, EXCEPINFO* excepinfo, UINT* arg_error);

  TypeLibrary& library_;
  View view_;
  uint32_t index_;
  const DispatchIndex* dispatch_;  // nullptr for external types
};

class TypeLibrary final : public SingleInterfaceObject<ITypeLib> {
 public:
  explicit TypeLibrary(TypeLibraryModel model);

  UINT GetTypeInfoCount() override { return static_cast<UINT>(model_.types.size()); }
  HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override;
  HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override;
  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override;
  HRESULT GetLibAttr(TLIBATTR** attr) override;
  HRESULT GetTypeComp(ITypeComp** comp) override;
  HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* help_context,
                           BSTR* help_file) override;
  HRESULT IsName(LPOLESTR name, ULONG hash, BOOL* found) override;
  HRESULT FindName(LPOLESTR name, ULONG hash, ITypeInfo** infos, MEMBERID* ids,
                   USHORT* found) override;
  void ReleaseTLibAttr(TLIBATTR* attr) override;

  const TypeLibraryModel& model() const { return model_; }
  // The description that `ref` names, or nullptr.
  TypeDescription* resolve(HREFTYPE ref);
  const DispatchIndex& dispatch_index(uint32_t type) const { return *indexes_[type]; }

 private:
  ~TypeLibrary() override;

  TypeLibraryModel model_;
  std::vector<std::unique_ptr<DispatchIndex>> indexes_;      // one per type
  std::vector<std::unique_ptr<TypeDescription>> declared_;   // one per type
  std::vector<std::unique_ptr<TypeDescription>> halves_;     // one per type; null unless dual
  std::vector<std::unique_ptr<TypeDescription>> externals_;  // one per external type
};

}  // namespace ostrel::com::detail
