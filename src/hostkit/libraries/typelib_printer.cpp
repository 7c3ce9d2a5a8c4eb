/*
 * Builds the text of a type library from the top down: describe_type_library writes the library's
 * header and then asks type_text_block for each type, which picks a layout by type kind and calls
 * the helpers for functions, variables, constants and implemented interfaces. Those helpers share
 * type_text and constant_text for types and values, and each returns a finished piece of text with
 * its own indentation. Nothing is kept between calls. What cannot be read mostly becomes a "?" or
 * a comment line in the output, so one bad description does not end the listing.
 */
#include "libraries/typelib_printer.h"

#include <cstdio>
#include <vector>

#include "libraries/invoke_kinds.h"
#include "libraries/member_catalog.h"
#include "libraries/type_info_access.h"
#include "ostrel/com/value_text.h"
#include "ostrel/com/variant.h"
#include "output/text.h"

namespace ostrel::hostkit {
namespace {

std::string utf8(std::u16string_view text) {
  return shown_text(text);
}

std::string guid_text(const GUID& guid) {
  // The text takes 36 characters and the closing NUL, which fits in 40.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return buffer;
}

// The digits argument is a minimum width: a smaller value is padded with zeros and a larger one is
// printed whole. With up to 8 digits the text needs 11 bytes, counting "0x" and the NUL.
std::string hex(uint32_t value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, value);
  return buffer;
}

std::string quoted(std::u16string_view text) {
  std::string out = "\"";
  for (char c : utf8(text)) {
    // A backslash goes before a quote or backslash so the text cannot end the literal early: say
    // "hi" becomes "say \"hi\"" within the outer quotes.
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

std::string join(const std::vector<std::string>& items, const std::string& separator) {
  std::string out;
  // The separator is added only once some text stands before it, so none leads or trails: "in" and
  // "out" with ", " give "in, out".
  for (const std::string& item : items) out += (out.empty() ? "" : separator) + item;
  return out;
}

// An attribute block: "[\n  a,\n  b\n]" indented by `indent`.
std::string attribute_block(const std::vector<std::string>& attributes, const std::string& indent) {
  return indent + "[\n" + indent + "  " + join(attributes, ",\n" + indent + "  ") + "\n" + indent +
         "]\n";
}

}  // namespace

// Works from the outside in: a pointer or array calls this again for the type it refers to, so a
// pointer to a pointer to VT_I4 gives "long**". The vt field has to be tested first, because it
// decides which member of the description's union is valid, lptdesc or hreftype.
std::string type_text(ITypeInfo* info, const TYPEDESC& type) {
  switch (type.vt) {
    case VT_PTR:
      return type.lptdesc ? type_text(info, *type.lptdesc) + "*" : "void*";
    case VT_SAFEARRAY:
      return "SAFEARRAY(" + (type.lptdesc ? type_text(info, *type.lptdesc) : "?") + ")";
    case VT_USERDEFINED: {
      com::ComPtr<ITypeInfo> referenced;
      // A user-defined type is only a reference here; its name comes from the type information it
      // leads to, which may belong to another library.
      if (SUCCEEDED(info->GetRefTypeInfo(type.hreftype, referenced.put())) && referenced)
        return utf8(type_name_of(referenced.get()));
      return "?";
    }
    case VT_EMPTY:
      return "void";
    case VT_I2:
      return "short";
    case VT_I4:
      return "long";
    case VT_R4:
      return "float";
    case VT_R8:
      return "double";
    case VT_CY:
      return "CURRENCY";
    case VT_DATE:
      return "DATE";
    case VT_BSTR:
      return "BSTR";
    case VT_DISPATCH:
      // The star is part of the name, so a pointer to VT_DISPATCH prints as "IDispatch**".
      return "IDispatch*";
    case VT_ERROR:
      return "SCODE";
    case VT_BOOL:
      return "VARIANT_BOOL";
    case VT_VARIANT:
      return "VARIANT";
    case VT_UNKNOWN:
      return "IUnknown*";
    case VT_DECIMAL:
      return "DECIMAL";
    case VT_I1:
      return "char";
    case VT_UI1:
      return "unsigned char";
    case VT_UI2:
      return "unsigned short";
    case VT_UI4:
      return "unsigned long";
    case VT_I8:
      return "int64";
    case VT_UI8:
      return "uint64";
    case VT_INT:
      return "int";
    case VT_UINT:
      return "unsigned int";
    case VT_VOID:
      return "void";
    case VT_HRESULT:
      return "HRESULT";
    case VT_LPSTR:
      return "LPSTR";
    case VT_LPWSTR:
      return "LPWSTR";
    default:
      // A type without a word here keeps its number, so it can still be identified: VT_CARRAY
      // gives "VARTYPE(28)".
      return "VARTYPE(" + std::to_string(type.vt) + ")";
  }
}

namespace {

// Names come out in table order, which is ascending bit order: 0x1140 gives dual, oleautomation,
// dispatchable. A bit missing from the table adds no name, but type_text_block also prints the raw
// value.
std::vector<std::string> type_flag_names(WORD flags) {
  static const std::pair<WORD, const char*> kNames[] = {{TYPEFLAG_FAPPOBJECT, "appobject"},
                                                        {TYPEFLAG_FCANCREATE, "cancreate"},
                                                        {TYPEFLAG_FLICENSED, "licensed"},
                                                        {TYPEFLAG_FPREDECLID, "predeclid"},
                                                        {TYPEFLAG_FHIDDEN, "hidden"},
                                                        {TYPEFLAG_FCONTROL, "control"},
                                                        {TYPEFLAG_FDUAL, "dual"},
                                                        {TYPEFLAG_FNONEXTENSIBLE, "nonextensible"},
                                                        {TYPEFLAG_FOLEAUTOMATION, "oleautomation"},
                                                        {TYPEFLAG_FRESTRICTED, "restricted"},
                                                        {TYPEFLAG_FAGGREGATABLE, "aggregatable"},
                                                        {TYPEFLAG_FREPLACEABLE, "replaceable"},
                                                        {TYPEFLAG_FDISPATCHABLE, "dispatchable"},
                                                        {TYPEFLAG_FREVERSEBIND, "reversebind"},
                                                        {TYPEFLAG_FPROXY, "proxy"}};
  std::vector<std::string> out;
  // Every flag is listed, "dispatchable" of a dual interface included, so the flags can be
  // read off exactly.
  for (const auto& [bit, name] : kNames)
    if (flags & bit) out.push_back(name);
  return out;
}

// Works as type_flag_names does, on the function bits: 0x24 gives bindable, defaultbind. These
// bits have their own meanings, so the two tables cannot be merged; 0x40 is dual for a type but
// hidden for a function.
std::vector<std::string> function_flag_names(WORD flags) {
  static const std::pair<WORD, const char*> kNames[] = {
      {FUNCFLAG_FRESTRICTED, "restricted"},
      {FUNCFLAG_FSOURCE, "source"},
      {FUNCFLAG_FBINDABLE, "bindable"},
      {FUNCFLAG_FREQUESTEDIT, "requestedit"},
      {FUNCFLAG_FDISPLAYBIND, "displaybind"},
      {FUNCFLAG_FDEFAULTBIND, "defaultbind"},
      {FUNCFLAG_FHIDDEN, "hidden"},
      {FUNCFLAG_FUSESGETLASTERROR, "usesgetlasterror"},
      {FUNCFLAG_FDEFAULTCOLLELEM, "defaultcollelem"},
      {FUNCFLAG_FUIDEFAULT, "uidefault"},
      {FUNCFLAG_FNONBROWSABLE, "nonbrowsable"},
      {FUNCFLAG_FREPLACEABLE, "replaceable"},
      {FUNCFLAG_FIMMEDIATEBIND, "immediatebind"}};
  std::vector<std::string> out;
  for (const auto& [bit, name] : kNames)
    if (flags & bit) out.push_back(name);
  return out;
}

// An optional input of type long named count with default 1 prints as "[in, optional,
// defaultvalue(1)] long count". Without attributes the brackets are left out, and without a name
// the text ends at the type.
std::string parameter_text(ITypeInfo* info, const ELEMDESC& param, const std::u16string& name) {
  const USHORT flags = param.paramdesc.wParamFlags;
  std::vector<std::string> attributes;
  if (flags & PARAMFLAG_FIN) attributes.push_back("in");
  if (flags & PARAMFLAG_FOUT) attributes.push_back("out");
  if (flags & PARAMFLAG_FLCID) attributes.push_back("lcid");
  if (flags & PARAMFLAG_FRETVAL) attributes.push_back("retval");
  if (flags & PARAMFLAG_FOPT) attributes.push_back("optional");
  const std::string default_value = default_value_text(param);
  if (!default_value.empty()) attributes.push_back("defaultvalue(" + default_value + ")");
  std::string text = attributes.empty() ? "" : "[" + join(attributes, ", ") + "] ";
  text += type_text(info, param.tdesc);
  if (!name.empty()) text += " " + utf8(name);
  return text;
}

std::string function_text(ITypeInfo* info, const FUNCDESC& desc, const std::string& indent) {
  // The identifier is printed as unsigned, so the negative standard ones show their full bit
  // pattern: -552 becomes 0xFFFFFDD8.
  std::vector<std::string> attributes = {"id(" + hex(static_cast<uint32_t>(desc.memid), 8) + ")"};
  // A plain method has no attribute word and returns null here, so nothing is added.
  if (const char* kind = invoke_kind_attribute(desc.invkind)) attributes.push_back(kind);
  for (const std::string& flag : function_flag_names(desc.wFuncFlags)) attributes.push_back(flag);
  com::Bstr doc;
  if (SUCCEEDED(info->GetDocumentation(desc.memid, nullptr, doc.put(), nullptr, nullptr)) &&
      !doc.empty())
    attributes.push_back("helpstring(" + quoted(doc.view()) + ")");

  // One slot for the function's name and one for each parameter. The slots start null, and
  // GetNames reports in count how many it filled.
  std::vector<BSTR> raw(static_cast<size_t>(desc.cParams) + 1, nullptr);
  UINT count = 0;
  if (FAILED(info->GetNames(desc.memid, raw.data(), static_cast<UINT>(raw.size()), &count)))
    count = 0;
  std::vector<std::u16string> names;
  // Each returned string belongs to this function, so each is adopted to be freed after copying.
  for (UINT i = 0; i < count; ++i) names.push_back(com::Bstr::adopt(raw[i]).str());
  // GetNames may give fewer names than there are parameters, as for the value of a property put,
  // which has none. Padding with empty names keeps names[0] and names[i + 1] in range: with one
  // parameter and one name returned, names[1] is empty and only the type is printed.
  names.resize(raw.size());

  std::vector<std::string> params;
  for (SHORT i = 0; i < desc.cParams; ++i)
    params.push_back(parameter_text(info, desc.lprgelemdescParam[i], names[i + 1]));
  return indent + "[" + join(attributes, ", ") + "] " + type_text(info, desc.elemdescFunc.tdesc) +
         " " + utf8(names[0]) + "(" + join(params, ", ") + ");\n";
}

std::string functions_text(ITypeInfo* info, const std::string& indent) {
  std::string out;
  MemberCatalog::each_function(
      info, [&](const FUNCDESC& desc) { out += function_text(info, desc, indent); });
  return out;
}

// The caller must have checked attr, since cVars is read without a test. A variable whose
// description cannot be had is left out of the list.
std::string variables_text(ITypeInfo* info, const TypeAttr& attr, const std::string& indent) {
  std::string out;
  for (UINT i = 0; i < attr->cVars; ++i) {
    const VarDesc desc(info, i);
    if (!desc) continue;
    out += indent + "[id(" + hex(static_cast<uint32_t>(desc->memid), 8) + ")] " +
           type_text(info, desc->elemdescVar.tdesc) + " " + utf8(member_name(info, desc->memid)) +
           ";\n";
  }
  return out;
}

// An enum's constants: "[helpstring("...")] Name = value," each, the last without the comma.
std::string constants_text(ITypeInfo* info, const TypeAttr& attr, const std::string& indent) {
  std::vector<std::string> lines;
  for (UINT i = 0; i < attr->cVars; ++i) {
    const VarDesc desc(info, i);
    if (!desc) continue;
    std::string line = indent;
    com::Bstr doc;
    if (SUCCEEDED(info->GetDocumentation(desc->memid, nullptr, doc.put(), nullptr, nullptr)) &&
        !doc.empty())
      line += "[helpstring(" + quoted(doc.view()) + ")] ";
    line += utf8(member_name(info, desc->memid));
    // The value pointer is valid only for a constant; for other kinds of variable the same union
    // holds an offset, so varkind must be tested first.
    if (desc->varkind == VAR_CONST && desc->lpvarValue)
      line += " = " + constant_text(*desc->lpvarValue);
    lines.push_back(std::move(line));
  }
  // With constants A = 0 and B = 1 the join puts a comma after the first line only. An enum
  // without readable constants gives no text at all, not even a newline.
  return lines.empty() ? "" : join(lines, ",\n") + "\n";
}

// The interface a type derives from, or that a class implements, at `index`.
struct ImplementedType {
  std::string name;
  // The defaults matter when the reference cannot be followed: such an entry is printed as
  // "interface ?".
  TYPEKIND kind = TKIND_INTERFACE;
  bool dual = false;
  INT flags = 0;
  GUID guid{};
};

// Adds one entry for each index even when a lookup fails, so position in the result matches the
// index in the type, and bases[0] in interface_text is the first base.
std::vector<ImplementedType> implemented_types(ITypeInfo* info, const TypeAttr& attr) {
  std::vector<ImplementedType> out;
  for (UINT i = 0; i < attr->cImplTypes; ++i) {
    ImplementedType type;
    HREFTYPE ref = 0;
    com::ComPtr<ITypeInfo> referenced;
    if (FAILED(info->GetRefTypeOfImplType(i, &ref)) ||
        FAILED(info->GetRefTypeInfo(ref, referenced.put())) || !referenced) {
      type.name = "?";
    } else {
      type.name = utf8(type_name_of(referenced.get()));
      const TypeAttr referenced_attr(referenced.get());
      if (referenced_attr) {
        type.kind = referenced_attr->typekind;
        // Kept next to the kind because a dual interface also reports TKIND_DISPATCH, and the
        // coclass listing must tell it from a pure dispinterface.
        type.dual = referenced_attr->wTypeFlags & TYPEFLAG_FDUAL;
        type.guid = referenced_attr->guid;
      }
    }
    info->GetImplTypeFlags(i, &type.flags);
    out.push_back(std::move(type));
  }
  return out;
}

// The name is passed in instead of read from info, because for a dual interface info is the
// function-table half while the name comes from the dispatch half. Only the first base is shown.
std::string interface_text(ITypeInfo* info, const TypeAttr& attr, const std::string& name) {
  const auto bases = implemented_types(info, attr);
  return "    interface " + name + (bases.empty() ? "" : " : " + bases[0].name) + " {\n" +
         functions_text(info, "        ") + "    };\n";
}

std::vector<std::string> common_attributes(ITypeInfo* info, const TypeAttr& attr) {
  std::vector<std::string> attributes = {"uuid(" + guid_text(attr->guid) + ")",
                                         "version(" + std::to_string(attr->wMajorVerNum) + "." +
                                             std::to_string(attr->wMinorVerNum) + ")"};
  com::Bstr doc;
  DWORD context = 0;
  // MEMBERID_NIL asks for the documentation of the type itself, not of a member. The help string
  // and context are each added only when present.
  if (SUCCEEDED(info->GetDocumentation(MEMBERID_NIL, nullptr, doc.put(), &context, nullptr))) {
    if (!doc.empty()) attributes.push_back("helpstring(" + quoted(doc.view()) + ")");
    if (context) attributes.push_back("helpcontext(" + hex(context, 8) + ")");
  }
  for (const std::string& flag : type_flag_names(attr->wTypeFlags)) attributes.push_back(flag);
  return attributes;
}

// Writes the flags comment and the attribute block first, from the type as the library lists it,
// and then the body for its kind.
std::string type_text_block(ITypeInfo* info) {
  const TypeAttr attr(info);
  if (!attr) return "    // a type description that cannot be read\n";
  const std::string name = utf8(type_name_of(info));
  const std::string flags_comment = "    // type flags " + hex(attr->wTypeFlags, 4) + "\n";
  std::string out = flags_comment + attribute_block(common_attributes(info, attr), "    ");
  switch (attr->typekind) {
    case TKIND_INTERFACE:
      out += interface_text(info, attr, name);
      break;
    case TKIND_DISPATCH: {
      // A dual interface is shown as the interface it is, from its function-table half.
      if (attr->wTypeFlags & TYPEFLAG_FDUAL) {
        HREFTYPE half = 0;
        com::ComPtr<ITypeInfo> table;
        // Index -1 asks a dual dispatch interface for its function-table half, whose signatures
        // have the HRESULT return and the retval parameters that the dispatch view folds away. If
        // a step fails, control falls to the dispinterface form below.
        if (SUCCEEDED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &half)) &&
            SUCCEEDED(info->GetRefTypeInfo(half, table.put())) && table) {
          const TypeAttr table_attr(table.get());
          if (table_attr) {
            out += interface_text(table.get(), table_attr, name);
            // This leaves the whole switch, so the dispinterface form is not printed as well.
            break;
          }
        }
      }
      // Both headings are written even when a list is empty, as the dispinterface syntax has a
      // section for each.
      out += "    dispinterface " + name + " {\n        properties:\n";
      out += variables_text(info, attr, "            ");
      out += "        methods:\n";
      out += functions_text(info, "            ");
      out += "    };\n";
      break;
    }
    case TKIND_ENUM:
      out += "    enum " + name + " {\n" + constants_text(info, attr, "        ") + "    };\n";
      break;
    case TKIND_COCLASS: {
      out += "    coclass " + name + " {\n";
      for (const ImplementedType& type : implemented_types(info, attr)) {
        std::vector<std::string> flags;
        if (type.flags & IMPLTYPEFLAG_FDEFAULT) flags.push_back("default");
        if (type.flags & IMPLTYPEFLAG_FSOURCE) flags.push_back("source");
        if (type.flags & IMPLTYPEFLAG_FRESTRICTED) flags.push_back("restricted");
        if (type.flags & IMPLTYPEFLAG_FDEFAULTVTABLE) flags.push_back("defaultvtable");
        // A source interface that is the default prints as "[default, source] dispinterface
        // Name;". Only a dispatch interface that is not dual gets the word dispinterface.
        out += "        " + (flags.empty() ? "" : "[" + join(flags, ", ") + "] ") +
               (type.kind == TKIND_DISPATCH && !type.dual ? "dispinterface " : "interface ") +
               type.name + ";\n";
      }
      out += "    };\n";
      break;
    }
    // Records, unions, aliases and modules end up here with their kind as a number, for instance 1
    // for a record, followed by any functions and variables they have.
    default: {
      out += "    // " + name + ": a type of kind " + std::to_string(attr->typekind) + "\n";
      out += functions_text(info, "        ");
      out += variables_text(info, attr, "        ");
      break;
    }
  }
  return out;
}

// True when some type of the library derives from, or refers to, a type of the standard
// automation library, which IDL names with an importlib.
bool imports_stdole(ITypeLib* library) {
  for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
    com::ComPtr<ITypeInfo> info;
    if (FAILED(library->GetTypeInfo(i, info.put())) || !info) continue;
    // A dual interface has two views and either may name the base, so both are searched. The
    // second stays null for a type without a function-table half and is then skipped.
    com::ComPtr<ITypeInfo> views[2] = {info, nullptr};
    HREFTYPE half = 0;
    if (SUCCEEDED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &half)))
      info->GetRefTypeInfo(half, views[1].put());
    for (const auto& view : views) {
      if (!view) continue;
      const TypeAttr attr(view.get());
      if (!attr) continue;
      for (const ImplementedType& base : implemented_types(view.get(), attr))
        if (base.guid == IID_IDispatch || base.guid == IID_IUnknown) return true;
    }
  }
  return false;
}

const char* system_name(SYSKIND kind) {
  switch (kind) {
    case SYS_WIN16:
      return "win16";
    case SYS_WIN32:
      return "win32";
    case SYS_MAC:
      return "mac";
    case SYS_WIN64:
      return "win64";
  }
  return "unknown";
}

}  // namespace

// The library's own attributes come first, then the importlib line if it is needed, then the types
// in index order with a blank line before each.
std::string describe_type_library(ITypeLib* library) {
  TLIBATTR* attr = nullptr;
  if (FAILED(library->GetLibAttr(&attr)) || !attr) return "// a type library that cannot be read\n";
  std::vector<std::string> attributes = {"uuid(" + guid_text(attr->guid) + ")",
                                         "version(" + std::to_string(attr->wMajorVerNum) + "." +
                                             std::to_string(attr->wMinorVerNum) + ")",
                                         "lcid(" + hex(attr->lcid, 4) + ")"};
  // The flags and system are copied out here because attr must not be read after ReleaseTLibAttr.
  const WORD flags = attr->wLibFlags;
  const SYSKIND system = attr->syskind;
  library->ReleaseTLibAttr(attr);
  if (flags & LIBFLAG_FRESTRICTED) attributes.push_back("restricted");
  if (flags & LIBFLAG_FCONTROL) attributes.push_back("control");
  if (flags & LIBFLAG_FHIDDEN) attributes.push_back("hidden");
  if (flags & LIBFLAG_FHASDISKIMAGE) attributes.push_back("hasdiskimage");
  com::Bstr name, doc, help_file;
  DWORD context = 0;
  // Index -1 means the library itself. The result is not tested: name, doc and help_file start out
  // empty and context zero, and empty help texts are skipped below.
  library->GetDocumentation(-1, name.put(), doc.put(), &context, help_file.put());
  if (!doc.empty()) attributes.push_back("helpstring(" + quoted(doc.view()) + ")");
  if (!help_file.empty()) attributes.push_back("helpfile(" + quoted(help_file.view()) + ")");
  attributes.push_back("helpcontext(" + hex(context, 8) + ")");

  std::string out = "// target system " + std::string(system_name(system)) + ", library flags " +
                    hex(flags, 4) + "\n";
  out += attribute_block(attributes, "");
  out += "library " + utf8(name.view()) + "\n{\n";
  if (imports_stdole(library)) out += "    importlib(\"stdole2.tlb\");\n";
  for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
    com::ComPtr<ITypeInfo> info;
    out += "\n";
    // The note keeps the index of the unreadable type, and the loop goes on with the next one.
    if (FAILED(library->GetTypeInfo(i, info.put())) || !info) {
      out += "    // type description " + std::to_string(i) + " cannot be read\n";
      continue;
    }
    out += type_text_block(info.get());
  }
  out += "};\n";
  return out;
}

namespace {}  // namespace

// Text takes its own path so that it is quoted, which tells the string "1" from the number 1.
// Other values are converted to a string by VariantChangeType, so VT_I4 holding 5 gives 5, and a
// value that has no conversion gives "?".
std::string constant_text(const VARIANT& value) {
  if (value.vt == VT_BSTR) return com::value_text(value, false);  // quoted
  com::Variant text;
  if (FAILED(VariantChangeType(text.put(), &value, 0, VT_BSTR))) return "?";
  // The length comes from the BSTR itself, so the text is not cut at an embedded NUL.
  return utf8({text.raw().bstrVal, SysStringLen(text.raw().bstrVal)});
}

std::string default_value_text(const ELEMDESC& param) {
  const PARAMDESC& desc = param.paramdesc;
  // The flag says that pparamdescex carries a default; both are checked before the pointer is
  // followed.
  if (!(desc.wParamFlags & PARAMFLAG_FHASDEFAULT) || !desc.pparamdescex) return "";
  return constant_text(desc.pparamdescex->varDefaultValue);
}

std::string describe_function(ITypeInfo* info, const FUNCDESC& desc) {
  std::string text = function_text(info, desc, "");
  // function_text ends its line for use in a listing, and a caller that wants a single function
  // gets it without the newline.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace ostrel::hostkit
