// The type library object and its type descriptions: attributes, function descriptions,
// names, documentation and references. Dispatch through them is in dispatch_invoke.cpp.
#include "typelib/typelib_objects.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ostrel/com/error.h"

namespace ostrel::com::detail {
namespace {

// Hands a text to an optional out parameter; an empty text goes out as the null BSTR, which
// callers read as "none".
HRESULT hand_out(const std::u16string& text, BSTR* out) {
  if (!out) return S_OK;
  *out = nullptr;
  if (text.empty()) return S_OK;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// The three texts are first built in locals, so the caller's pointers are written only once every
// requested text exists. On a failed allocation the caller's variables keep whatever they held
// before the call.
HRESULT hand_out_documentation(const std::u16string& name, const std::u16string& doc, DWORD context,
                               const std::u16string& help_file, BSTR* name_out, BSTR* doc_out,
                               DWORD* context_out, BSTR* help_file_out) {
  BSTR n = nullptr, d = nullptr, h = nullptr;
  // A text the caller did not ask for is passed on as a null target, which hand_out accepts
  // without allocating, so it cannot cause a failure here.
  if (FAILED(hand_out(name, name_out ? &n : nullptr)) ||
      FAILED(hand_out(doc, doc_out ? &d : nullptr)) ||
      FAILED(hand_out(help_file, help_file_out ? &h : nullptr))) {
    // Texts not yet reached, not requested or empty are still null, and SysFreeString ignores
    // null, so all three can be freed whichever allocation failed.
    SysFreeString(n);
    SysFreeString(d);
    SysFreeString(h);
    return E_OUTOFMEMORY;
  }
  if (name_out) *name_out = n;
  if (doc_out) *doc_out = d;
  if (help_file_out) *help_file_out = h;
  if (context_out) *context_out = context;
  return S_OK;
}

// Gives zeroed storage from calloc, to be returned with std::free; null when memory runs out. No
// constructor runs, so T has to be a plain C structure. Callers depend on the zeros: a field they
// never set reads as null, zero or VT_EMPTY, and a larger `bytes` leaves zeroed room behind the
// structure for data it points to.
template <class T>
T* allocate_zeroed(size_t bytes = sizeof(T)) {
  void* p = std::calloc(1, bytes);
  return static_cast<T*>(p);
}

// Fills a TYPEDESC for a type spelt as the model spells it; `spare` holds room for the two
// levels a pointer to an interface pointer takes.
void describe_type(VARTYPE vt, VARTYPE pointee, HREFTYPE ref, TYPEDESC& out, TYPEDESC spare[2]) {
  // `out` points into `spare`, so both must live equally long; GetFuncDesc keeps them in one
  // block. For example, VT_PTR with pointee VT_BSTR uses one level: out is VT_PTR and spare[0] is
  // VT_BSTR. VT_PTR with pointee VT_PTR uses both: out leads to spare[0] (VT_PTR), which leads to
  // spare[1] (VT_USERDEFINED with `ref`).
  out.vt = vt;
  if (vt == VT_USERDEFINED) {
    out.hreftype = ref;
  } else if (vt == VT_PTR) {
    out.lptdesc = &spare[0];
    spare[0].vt = pointee;
    if (pointee == VT_USERDEFINED) {
      spare[0].hreftype = ref;
    } else if (pointee == VT_PTR) {
      spare[0].lptdesc = &spare[1];
      spare[1].vt = VT_USERDEFINED;
      spare[1].hreftype = ref;
    }
  }
}

}  // namespace

// Builds a VARIANT that the caller must clear with VariantClear, since a string value is a fresh
// BSTR. Integers are held as 64 bits in the model and narrowed to the member that fits the type,
// so a VT_UI1 of 300 would come out as 44.
HRESULT variant_of(const TypeLibraryModel::Value& value, VARIANT* out) {
  VariantInit(out);
  switch (value.vt) {
    case VT_EMPTY:
      return S_OK;
    case VT_BSTR:
      // An empty string becomes a zero-length BSTR here, not the null that hand_out gives, so a
      // null result can only mean that the allocation failed.
      out->bstrVal = SysAllocStringLen(value.text.data(), static_cast<UINT>(value.text.size()));
      if (!out->bstrVal) return E_OUTOFMEMORY;
      break;
    case VT_R4:
      out->fltVal = static_cast<FLOAT>(value.real);
      break;
    case VT_R8:
    case VT_DATE:
      out->dblVal = value.real;
      break;
    case VT_I1:
      out->cVal = static_cast<int8_t>(value.integer);
      break;
    case VT_UI1:
      out->bVal = static_cast<BYTE>(value.integer);
      break;
    case VT_I2:
    // VARIANT_BOOL is a 16-bit integer that shares storage with iVal; a stored -1 comes out as
    // VARIANT_TRUE.
    case VT_BOOL:
      out->iVal = static_cast<SHORT>(value.integer);
      break;
    case VT_UI2:
      out->uiVal = static_cast<USHORT>(value.integer);
      break;
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
      out->lVal = static_cast<LONG>(value.integer);
      break;
    case VT_UI4:
    case VT_UINT:
      out->ulVal = static_cast<ULONG>(value.integer);
      break;
    default:  // VT_I8, VT_UI8, VT_CY: the 64 bits as they are
      out->llVal = value.integer;
      break;
  }
  // The type is set last. When the string allocation fails the VARIANT is still VT_EMPTY, so
  // clearing or dropping it does no harm.
  out->vt = value.vt;
  return S_OK;
}

// ---- TypeDescription ----

TypeDescription::TypeDescription(TypeLibrary& library, View view, uint32_t index)
    : library_(library),
      view_(view),
      index_(index),
      dispatch_(view == View::kExternal ? nullptr : &library.dispatch_index(index)) {}

HRESULT TypeDescription::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ITypeInfo) {
    *object = static_cast<ITypeInfo*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}
// A description has no count of its own: each reference to it is a reference to the library, which
// owns the description. Holding any one description therefore keeps the library, its model and all
// its other descriptions alive, and `library_` can be a plain reference.
ULONG TypeDescription::AddRef() {
  return library_.AddRef();
}
ULONG TypeDescription::Release() {
  return library_.Release();
}

// Null for an external type, whose index_ counts within the model's externals and not its types.
// Both the declared view and the interface half of a dual interface give the same model entry.
const TypeLibraryModel::Type* TypeDescription::declared() const {
  return view_ == View::kExternal ? nullptr : &library_.model().types[index_];
}

const std::vector<TypeLibraryModel::Function>& TypeDescription::functions() const {
  // The shared empty list lets an external type return a reference that stays valid, so
  // GetFuncDesc finds no function at any index without a special case.
  static const std::vector<TypeLibraryModel::Function> none;
  auto* t = declared();
  return t ? t->functions : none;
}

// Several functions may share one member id, as the accessors of a property do. The first one
// present in the order get, method, put, put_ref stands for the member, so names and documentation
// of a readable property come from its getter.
const TypeLibraryModel::Function* TypeDescription::function_of(MEMBERID id) const {
  if (!dispatch_) return nullptr;
  const DispatchIndex::Member* m = dispatch_->find(id);
  if (!m) return nullptr;
  const DispatchIndex::FunctionsByKind& k = m->by_kind;
  for (int32_t function : {k.get, k.method, k.put, k.put_ref}) {
    if (function != DispatchIndex::FunctionsByKind::kNone)
      return &functions()[static_cast<size_t>(function)];
  }
  return nullptr;
}

// Scans in declaration order, so the first variable wins if an id occurs twice. GetNames and
// GetDocumentation ask here only after function_of finds nothing, which gives functions precedence
// over variables.
const TypeLibraryModel::Variable* TypeDescription::variable_of(MEMBERID id) const {
  auto* t = declared();
  if (!t) return nullptr;
  for (const auto& v : t->variables)
    if (v.memid == id) return &v;
  return nullptr;
}

HRESULT TypeDescription::GetTypeAttr(TYPEATTR** attr) {
  if (!attr) return E_INVALIDARG;
  *attr = allocate_zeroed<TYPEATTR>();
  if (!*attr) return E_OUTOFMEMORY;
  TYPEATTR& a = **attr;
  a.lcid = library_.model().lcid;
  a.memidConstructor = MEMBERID_NIL;
  a.memidDestructor = MEMBERID_NIL;
  a.cbSizeInstance = sizeof(void*);
  a.cbAlignment = alignof(void*);
  a.tdescAlias.vt = VT_EMPTY;
  // An external type is known by its name, identifier, kind and table size alone. Its function,
  // variable and implemented-type counts stay zero from the allocation, which agrees with the "not
  // found" that the indexed getters return for it.
  if (view_ == View::kExternal) {
    const auto& e = library_.model().externals[index_];
    a.guid = e.guid;
    a.typekind = e.kind;
    a.cbSizeVft = static_cast<WORD>(e.vtable_slots * sizeof(void*));
    return S_OK;
  }
  const auto& t = *declared();
  a.guid = t.guid;
  // A dual interface is stored once, as TKIND_DISPATCH; its function-table half presents the same
  // entry, with the same guid and functions, as TKIND_INTERFACE.
  a.typekind = view_ == View::kInterfaceHalf ? TKIND_INTERFACE : t.kind;
  a.cFuncs = static_cast<WORD>(t.functions.size());
  a.cVars = static_cast<WORD>(t.variables.size());
  if (t.kind == TKIND_ENUM) {
    a.cbSizeInstance = sizeof(LONG);
    a.cbAlignment = alignof(LONG);
  }
  a.cImplTypes = static_cast<WORD>(t.impls.size());
  a.wTypeFlags = t.flags;
  a.wMajorVerNum = t.major;
  a.wMinorVerNum = t.minor;
  if (t.kind == TKIND_INTERFACE || t.kind == TKIND_DISPATCH) {
    // The dispatch view of an interface calls through IDispatch alone; the function-table
    // view holds the inherited slots followed by the interface's own.
    size_t slots = t.inherited_slots;
    if (t.kind == TKIND_INTERFACE || view_ == View::kInterfaceHalf) {
      // The table must reach the highest slot in use, whatever the order of the functions. With
      // 8-byte pointers, 7 inherited slots and a function at offset 64, that slot is 64 / 8 = 8,
      // so the table has 9 slots and cbSizeVft is 72. Dispatch-only functions occupy no slot and
      // are passed over.
      for (const auto& f : t.functions)
        if (f.funckind == FUNC_VIRTUAL || f.funckind == FUNC_PUREVIRTUAL)
          slots = std::max(slots, static_cast<size_t>(f.vtable_offset) / sizeof(void*) + 1);
    }
    a.cbSizeVft = static_cast<WORD>(slots * sizeof(void*));
  }
  return S_OK;
}

// A plain free is enough because GetTypeAttr puts no owned pointer into the structure.
void TypeDescription::ReleaseTypeAttr(TYPEATTR* attr) {
  std::free(attr);
}

HRESULT TypeDescription::GetTypeComp(ITypeComp** comp) {
  if (comp) *comp = nullptr;
  return E_NOTIMPL;
}

// The description goes out as one block that ReleaseFuncDesc frees: the FUNCDESC, its
// parameters, two TYPEDESCs for each parameter and the result (the levels a pointer may
// point through), and each parameter's PARAMDESCEX, whose default value alone owns memory.
HRESULT TypeDescription::GetFuncDesc(UINT index, FUNCDESC** desc) {
  if (!desc) return E_INVALIDARG;
  *desc = nullptr;
  const auto& fs = functions();
  if (index >= fs.size()) return TYPE_E_ELEMENTNOTFOUND;
  const auto& f = fs[index];
  size_t n = f.params.size();
  // For two parameters the block holds the FUNCDESC, 2 ELEMDESCs, (2 + 1) * 2 = 6 TYPEDESCs and 2
  // PARAMDESCEXs. Parameter i uses levels 2i and 2i + 1, and the result takes the last pair, here
  // 4 and 5. The pointers computed below must follow the same order as this sum.
  size_t bytes = sizeof(FUNCDESC) + n * sizeof(ELEMDESC) + (n + 1) * 2 * sizeof(TYPEDESC) +
                 n * sizeof(PARAMDESCEX);
  auto* d = allocate_zeroed<FUNCDESC>(bytes);
  if (!d) return E_OUTOFMEMORY;
  auto* params = reinterpret_cast<ELEMDESC*>(d + 1);
  auto* levels = reinterpret_cast<TYPEDESC*>(params + n);
  auto* defaults = reinterpret_cast<PARAMDESCEX*>(levels + (n + 1) * 2);
  d->memid = f.memid;
  d->lprgelemdescParam = n ? params : nullptr;
  d->funckind = f.funckind;
  d->invkind = f.invkind;
  d->callconv = f.callconv;
  // The count and the parameter pointer have to be in place before the loop, because its failure
  // path calls ReleaseFuncDesc, which walks the parameters by them.
  d->cParams = static_cast<SHORT>(n);
  d->oVft = f.vtable_offset;
  describe_type(f.result, f.result_pointee, f.result_ref, d->elemdescFunc.tdesc, &levels[2 * n]);
  d->wFuncFlags = f.flags;
  for (size_t i = 0; i < n; ++i) {
    const auto& p = f.params[i];
    describe_type(p.vt, p.pointee, p.ref, params[i].tdesc, &levels[2 * i]);
    params[i].paramdesc.wParamFlags = p.flags;
    if (p.flags & PARAMFLAG_FOPT) ++d->cParamsOpt;
    if (p.flags & PARAMFLAG_FHASDEFAULT) {
      defaults[i].cBytes = sizeof(PARAMDESCEX);
      // The PARAMDESCEX is linked to its parameter only after its value is built. On failure,
      // ReleaseFuncDesc clears the defaults already linked and skips this parameter and the later
      // ones, whose pointers are still null from the zeroed block.
      if (FAILED(variant_of(p.default_value, &defaults[i].varDefaultValue))) {
        ReleaseFuncDesc(d);
        return E_OUTOFMEMORY;
      }
      params[i].paramdesc.pparamdescex = &defaults[i];
    }
  }
  *desc = d;
  return S_OK;
}

// Clears the default values, which may own BSTRs, before freeing the block they lie in. With no
// parameters the array pointer is null, and the loop never touches it.
void TypeDescription::ReleaseFuncDesc(FUNCDESC* desc) {
  if (!desc) return;
  for (SHORT i = 0; i < desc->cParams; ++i)
    if (PARAMDESCEX* ex = desc->lprgelemdescParam[i].paramdesc.pparamdescex)
      VariantClear(&ex->varDefaultValue);
  std::free(desc);
}

// One block as for functions: the VARDESC, then the constant's VARIANT.
HRESULT TypeDescription::GetVarDesc(UINT index, VARDESC** desc) {
  if (!desc) return E_INVALIDARG;
  *desc = nullptr;
  auto* t = declared();
  if (!t || index >= t->variables.size()) return TYPE_E_ELEMENTNOTFOUND;
  const auto& v = t->variables[index];
  auto* d = allocate_zeroed<VARDESC>(sizeof(VARDESC) + sizeof(VARIANT));
  if (!d) return E_OUTOFMEMORY;
  auto* value = reinterpret_cast<VARIANT*>(d + 1);
  // Nothing in the block owns memory if this fails, as the VARIANT is left empty, so freeing the
  // block is the whole cleanup.
  if (FAILED(variant_of(v.value, value))) {
    std::free(d);
    return E_OUTOFMEMORY;
  }
  d->memid = v.memid;
  d->lpvarValue = value;
  d->elemdescVar.tdesc.vt = v.value.vt;
  d->wVarFlags = v.flags;
  d->varkind = v.varkind;
  *desc = d;
  return S_OK;
}

void TypeDescription::ReleaseVarDesc(VARDESC* desc) {
  if (!desc) return;
  // lpvarValue shares a union with oInst, so it may be read as a pointer only when varkind says
  // the variable is a constant. The VARIANT itself lies inside the block and is not freed
  // separately.
  if (desc->varkind == VAR_CONST && desc->lpvarValue) VariantClear(desc->lpvarValue);
  std::free(desc);
}

// names[0] receives the member's name and the following entries its parameters' names, up to
// `capacity`; a variable has just the one. Only the first `*count` entries are meaningful, and the
// caller frees them. A capacity of zero succeeds with a count of zero if the member exists.
HRESULT TypeDescription::GetNames(MEMBERID id, BSTR* names, UINT capacity, UINT* count) {
  if (!names || !count) return E_INVALIDARG;
  *count = 0;
  const TypeLibraryModel::Function* f = function_of(id);
  if (!f) {
    const TypeLibraryModel::Variable* v = variable_of(id);
    if (!v) return TYPE_E_ELEMENTNOTFOUND;
    if (capacity == 0) return S_OK;
    if (FAILED(hand_out(v->name, &names[0]))) return E_OUTOFMEMORY;
    *count = 1;
    return S_OK;
  }
  if (capacity == 0) return S_OK;
  if (FAILED(hand_out(f->name, &names[0]))) return E_OUTOFMEMORY;
  UINT n = 1;
  for (const auto& p : f->params) {
    // Entries are matched to parameters by position, so the list ends at the first unnamed
    // parameter instead of skipping it. Parameters "a", "" and "b" yield the member's name and
    // "a", a count of 2.
    if (n >= capacity || p.name.empty()) break;
    if (FAILED(hand_out(p.name, &names[n]))) {
      // The count is still zero at this point, so the caller will not free these strings; they
      // have to be released here.
      for (UINT i = 0; i < n; ++i) SysFreeString(names[i]);
      return E_OUTOFMEMORY;
    }
    ++n;
  }
  *count = n;
  return S_OK;
}

HRESULT TypeDescription::GetRefTypeOfImplType(UINT index, HREFTYPE* ref) {
  if (!ref) return E_INVALIDARG;
  auto* t = declared();
  if (!t) return TYPE_E_ELEMENTNOTFOUND;
  // -1 asks a dual interface's dispatch view for its function-table half.
  if (index == static_cast<UINT>(-1)) {
    // Only the declared view answers. The function-table half shares the same model entry, flags
    // included, and without the view test would return a reference to itself.
    if (view_ != View::kDeclared || t->kind != TKIND_DISPATCH || !(t->flags & TYPEFLAG_FDUAL))
      return TYPE_E_ELEMENTNOTFOUND;
    *ref = TypeLibraryModel::interface_half(index_);
    return S_OK;
  }
  if (index >= t->impls.size()) return TYPE_E_ELEMENTNOTFOUND;
  *ref = t->impls[index].ref;
  return S_OK;
}

HRESULT TypeDescription::GetImplTypeFlags(UINT index, INT* flags) {
  if (!flags) return E_INVALIDARG;
  auto* t = declared();
  if (!t || index >= t->impls.size()) return TYPE_E_ELEMENTNOTFOUND;
  *flags = t->impls[index].flags;
  return S_OK;
}

HRESULT TypeDescription::GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* help_context,
                                          BSTR* help_file) {
  const auto& lib = library_.model();
  if (id == MEMBERID_NIL) {
    // Only the name of an external type is recorded, so its documentation and help file go out as
    // null and its help context as zero.
    if (view_ == View::kExternal) {
      return hand_out_documentation(lib.externals[index_].name, {}, 0, {}, name, doc, help_context,
                                    help_file);
    }
    const auto& t = *declared();
    return hand_out_documentation(t.name, t.doc, t.help_context, lib.help_file, name, doc,
                                  help_context, help_file);
  }
  const TypeLibraryModel::Function* f = function_of(id);
  if (!f) {
    const TypeLibraryModel::Variable* v = variable_of(id);
    if (!v) return TYPE_E_ELEMENTNOTFOUND;
    return hand_out_documentation(v->name, v->doc, v->help_context, lib.help_file, name, doc,
                                  help_context, help_file);
  }
  return hand_out_documentation(f->name, f->doc, f->help_context, lib.help_file, name, doc,
                                help_context, help_file);
}

HRESULT TypeDescription::GetDllEntry(MEMBERID, INVOKEKIND, BSTR* dll, BSTR* name, WORD* ordinal) {
  // The outputs are cleared even though the call always fails, so a caller that frees them
  // regardless sees null.
  if (dll) *dll = nullptr;
  if (name) *name = nullptr;
  if (ordinal) *ordinal = 0;
  return TYPE_E_ELEMENTNOTFOUND;  // only module types have entries
}

HRESULT TypeDescription::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = nullptr;
  // -1 on a dual interface's dispatch view names its function-table half, as on the platform.
  if (ref == static_cast<HREFTYPE>(-1)) {
    HREFTYPE half;
    if (FAILED(GetRefTypeOfImplType(static_cast<UINT>(-1), &half))) return TYPE_E_ELEMENTNOTFOUND;
    ref = half;
  }
  TypeDescription* target = library_.resolve(ref);
  if (!target) return TYPE_E_ELEMENTNOTFOUND;
  // The reference is counted on the library, so the new pointer also keeps this description alive.
  target->AddRef();
  *info = target;
  return S_OK;
}

HRESULT TypeDescription::AddressOfMember(MEMBERID, INVOKEKIND, void** address) {
  if (address) *address = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeDescription::CreateInstance(IUnknown*, REFIID, void** object) {
  if (object) *object = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeDescription::GetMops(MEMBERID, BSTR* mops) {
  if (mops) *mops = nullptr;
  return E_NOTIMPL;
}

// Both views of a dual interface report the same index, so passing it to GetTypeInfo from the
// function-table half leads to the dispatch view. On failure for an external type `*index` is left
// as it was.
HRESULT TypeDescription::GetContainingTypeLib(ITypeLib** lib, UINT* index) {
  if (view_ == View::kExternal) {
    if (lib) *lib = nullptr;
    // The imported library is known by identifier only; nothing of it is loaded.
    return set_error_info(
        TYPE_E_CANTLOADLIBRARY,
        u"The library that declares " + library_.model().externals[index_].name + u" is not loaded",
        u"ostrel-com", IID_ITypeInfo);
  }
  if (lib) {
    library_.AddRef();
    *lib = &library_;
  }
  if (index) *index = index_;
  return S_OK;
}

// ---- TypeLibrary ----

TypeLibrary::TypeLibrary(TypeLibraryModel model) : model_(std::move(model)) {
  uint32_t types = static_cast<uint32_t>(model_.types.size());
  // The dispatch indexes come first because the constructor of TypeDescription takes the address
  // of its type's index from the library.
  for (uint32_t i = 0; i < types; ++i) {
    const auto& t = model_.types[i];
    indexes_.push_back(std::make_unique<DispatchIndex>(model_, t));
  }
  for (uint32_t i = 0; i < types; ++i) {
    const auto& t = model_.types[i];
    declared_.push_back(
        std::make_unique<TypeDescription>(*this, TypeDescription::View::kDeclared, i));
    bool dual = t.kind == TKIND_DISPATCH && (t.flags & TYPEFLAG_FDUAL);
    // A null entry is kept for a type that is not dual, so that halves_ and declared_ share the
    // same positions and resolve can use one index for both.
    halves_.push_back(
        dual ? std::make_unique<TypeDescription>(*this, TypeDescription::View::kInterfaceHalf, i)
             : nullptr);
  }
  for (uint32_t i = 0; i < model_.externals.size(); ++i)
    externals_.push_back(
        std::make_unique<TypeDescription>(*this, TypeDescription::View::kExternal, i));
}

TypeLibrary::~TypeLibrary() = default;

// Turns a reference into a description owned by the library, without adding a reference; null when
// the index is out of range. The flag bits choose the list and the rest is the position: a plain 3
// gives declared_[3], and 3 with kInterfaceHalf gives halves_[3], which is null unless type 3 is a
// dual interface.
TypeDescription* TypeLibrary::resolve(HREFTYPE ref) {
  if (ref & TypeLibraryModel::kExternal) {
    uint32_t i = ref & ~TypeLibraryModel::kExternal;
    return i < externals_.size() ? externals_[i].get() : nullptr;
  }
  uint32_t i = ref & ~TypeLibraryModel::kInterfaceHalf;
  if (i >= declared_.size()) return nullptr;
  return (ref & TypeLibraryModel::kInterfaceHalf) ? halves_[i].get() : declared_[i].get();
}

HRESULT TypeLibrary::GetTypeInfo(UINT index, ITypeInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = nullptr;
  if (index >= declared_.size()) return TYPE_E_ELEMENTNOTFOUND;
  // Counting on the library is the same as calling AddRef on the description, which forwards
  // there.
  AddRef();
  *info = declared_[index].get();
  return S_OK;
}

// Reports the kind as stored, so a dual interface is TKIND_DISPATCH, matching the declared view
// that GetTypeInfo returns for the same index.
HRESULT TypeLibrary::GetTypeInfoType(UINT index, TYPEKIND* kind) {
  if (!kind) return E_INVALIDARG;
  if (index >= model_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
  *kind = model_.types[index].kind;
  return S_OK;
}

HRESULT TypeLibrary::GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = nullptr;
  // The first type with the identifier wins. GetTypeInfo does the counting, and external types are
  // not searched.
  for (UINT i = 0; i < model_.types.size(); ++i)
    if (model_.types[i].guid == guid) return GetTypeInfo(i, info);
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeLibrary::GetLibAttr(TLIBATTR** attr) {
  if (!attr) return E_INVALIDARG;
  *attr = allocate_zeroed<TLIBATTR>();
  if (!*attr) return E_OUTOFMEMORY;
  (*attr)->guid = model_.libid;
  (*attr)->lcid = model_.lcid;
  (*attr)->syskind = model_.syskind;
  (*attr)->wMajorVerNum = model_.major;
  (*attr)->wMinorVerNum = model_.minor;
  (*attr)->wLibFlags = model_.flags;
  return S_OK;
}

// The attributes hold plain values only, so there is nothing to release inside the block.
void TypeLibrary::ReleaseTLibAttr(TLIBATTR* attr) {
  std::free(attr);
}

HRESULT TypeLibrary::GetTypeComp(ITypeComp** comp) {
  if (comp) *comp = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeLibrary::GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* help_context,
                                      BSTR* help_file) {
  // Index -1 means the library itself. It is handled before the range check, which rejects the
  // other negative values before the cast to size_t could turn them into huge positions.
  if (index == -1)
    return hand_out_documentation(model_.name, model_.doc, model_.help_context, model_.help_file,
                                  name, doc, help_context, help_file);
  if (index < 0 || static_cast<size_t>(index) >= model_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
  const auto& t = model_.types[static_cast<size_t>(index)];
  return hand_out_documentation(t.name, t.doc, t.help_context, model_.help_file, name, doc,
                                help_context, help_file);
}

HRESULT TypeLibrary::IsName(LPOLESTR, ULONG, BOOL* found) {
  if (found) *found = FALSE;
  return E_NOTIMPL;
}

HRESULT TypeLibrary::FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT* found) {
  if (found) *found = 0;
  return E_NOTIMPL;
}

}  // namespace ostrel::com::detail
