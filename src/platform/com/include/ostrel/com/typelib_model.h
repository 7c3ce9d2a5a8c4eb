// The project's own model of a type library and its codec: the plain data that the build's
// generator writes into a library file and that loading reads back into ITypeLib objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ostrel/com/typelib.h"

namespace ostrel::com {

// A constant: a parameter's default value or an enum member's value. VT_EMPTY is none;
// integer types (VT_BOOL as 0 or -1, VT_ERROR as its code) keep `integer`, VT_R4, VT_R8
// and VT_DATE keep `real`, VT_BSTR keeps `text`.
struct TypeLibraryValue {
  VARTYPE vt = VT_EMPTY;
  int64_t integer = 0;
  double real = 0;
  std::u16string text;
  bool operator==(const TypeLibraryValue&) const = default;
};

// A type library as plain data: what the build's generator writes and what loading reads back.
// References between types (HREFTYPE) are an index into `types`, optionally marked as the
// interface half of a dual interface, or an index into `externals`.
//
// A dual interface is one TKIND_DISPATCH type with TYPEFLAG_FDUAL whose functions are the
// function-table ones (FUNC_PUREVIRTUAL, HRESULT results, `[out, retval]` parameters); its
// interface half is interface_half(index). An enum is TKIND_ENUM with VAR_CONST variables; a
// coclass is TKIND_COCLASS whose impls name the interfaces it implements and sources.
struct TypeLibraryModel {
  static constexpr HREFTYPE kInterfaceHalf = 0x40000000;
  static constexpr HREFTYPE kExternal = 0x20000000;
  static constexpr HREFTYPE local(uint32_t index) { return index; }
  static constexpr HREFTYPE interface_half(uint32_t index) { return kInterfaceHalf | index; }
  static constexpr HREFTYPE external(uint32_t index) { return kExternal | index; }

  struct Import {
    GUID libid{};
    WORD major = 0;
    WORD minor = 0;
    std::u16string name;
  };
  // A type that another library describes, such as IDispatch from stdole2.
  struct External {
    uint32_t import = 0;
    GUID guid{};
    TYPEKIND kind = TKIND_INTERFACE;
    WORD vtable_slots = 0;  // function-table slots that the type declares, inherited ones included
    std::u16string name;
  };
  using Value = TypeLibraryValue;
  // A parameter's type is `vt`; VT_PTR points at `pointee`. VT_USERDEFINED, by value or as the
  // pointee, names the library's type `ref`. A pointee of VT_PTR is a pointer to an interface
  // pointer (`[out, retval] IFolder**`): it points at a pointer to the type `ref`.
  struct Param {
    Param() = default;
    Param(VARTYPE vt_, VARTYPE pointee_, USHORT flags_, std::u16string name_, HREFTYPE ref_ = 0,
          Value default_value_ = {})
        : vt(vt_),
          pointee(pointee_),
          flags(flags_),
          name(std::move(name_)),
          ref(ref_),
          default_value(std::move(default_value_)) {}

    VARTYPE vt = VT_EMPTY;
    VARTYPE pointee = VT_EMPTY;  // the type pointed at, for VT_PTR
    USHORT flags = PARAMFLAG_NONE;
    std::u16string name;  // may be empty
    HREFTYPE ref = 0;     // for VT_USERDEFINED
    Value default_value;  // with PARAMFLAG_FHASDEFAULT, and only then
  };
  struct Function {
    MEMBERID memid = 0;
    FUNCKIND funckind = FUNC_PUREVIRTUAL;
    INVOKEKIND invkind = INVOKE_FUNC;
    CALLCONV callconv = CC_STDCALL;
    SHORT vtable_offset = 0;
    WORD flags = 0;  // FUNCFLAG_*
    VARTYPE result = VT_HRESULT;
    std::vector<Param> params;
    std::u16string name;
    std::u16string doc;
    DWORD help_context = 0;
    // The result's type beyond `result`, read as a parameter's: VT_PTR points at
    // `result_pointee`, VT_USERDEFINED names `result_ref`.
    VARTYPE result_pointee = VT_EMPTY;
    HREFTYPE result_ref = 0;
  };
  // A constant of an enum (VAR_CONST): its name, value and description.
  struct Variable {
    MEMBERID memid = 0;
    VARKIND varkind = VAR_CONST;
    WORD flags = 0;  // VARFLAG_*
    Value value;
    std::u16string name;
    std::u16string doc;
    DWORD help_context = 0;
  };
  struct ImplType {
    HREFTYPE ref = 0;
    INT flags = 0;
  };
  struct Type {
    GUID guid{};
    TYPEKIND kind = TKIND_INTERFACE;
    WORD flags = 0;
    WORD major = 0;
    WORD minor = 0;
    std::u16string name;
    std::u16string doc;
    DWORD help_context = 0;
    WORD inherited_slots = 0;  // function-table slots of the base interface
    std::vector<ImplType> impls;
    std::vector<Function> functions;
    std::vector<Variable> variables;  // TKIND_ENUM and TKIND_MODULE only
  };

  GUID libid{};
  LCID lcid = 0;
  SYSKIND syskind = SYS_WIN32;
  WORD major = 0;
  WORD minor = 0;
  WORD flags = 0;
  std::u16string name;
  std::u16string doc;
  std::u16string help_file;
  DWORD help_context = 0;
  std::vector<Import> imports;
  std::vector<External> externals;
  std::vector<Type> types;
};

// The type library's bytes. encode throws ComError(E_INVALIDARG) for a model that decode would
// refuse; decode throws ComError (TYPE_E_CANTLOADLIBRARY, TYPE_E_UNSUPFORMAT or
// TYPE_E_INVDATAREAD) with a description of the first fault, and reads nothing out of bounds.
OSTREL_COM_API std::vector<uint8_t> encode_type_library(const TypeLibraryModel& model);
OSTREL_COM_API TypeLibraryModel decode_type_library(const uint8_t* data, size_t size);

}  // namespace ostrel::com
