// The project's own model of a type library and its codec: the plain data that the build's
// generator writes into a library file and that loading reads back into ITypeLib objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ostrel/com/typelib.h"

namespace ostrel::com {

// A type library as plain data: what the build's generator writes and what loading reads back.
// References between types (HREFTYPE) are an index into `types`, optionally marked as the
// interface half of a dual interface, or an index into `externals`.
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
  struct Param {
    VARTYPE vt = VT_EMPTY;
    VARTYPE pointee = VT_EMPTY;  // the type pointed at, for VT_PTR
    USHORT flags = PARAMFLAG_NONE;
    std::u16string name;  // may be empty
  };
  struct Function {
    MEMBERID memid = 0;
    FUNCKIND funckind = FUNC_PUREVIRTUAL;
    INVOKEKIND invkind = INVOKE_FUNC;
    CALLCONV callconv = CC_STDCALL;
    SHORT vtable_offset = 0;
    WORD flags = 0;
    VARTYPE result = VT_HRESULT;
    std::vector<Param> params;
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
