/*
 * Lists a type library's types as aligned text, one headed block for each type that yields lines.
 * list_members walks the type infos and picks by type kind: functions for interfaces and dispatch
 * interfaces, constants for enums. Both paths produce the same MemberLine records, so format_lines
 * can pad either into columns. Names pass through shown_text before their widths are measured,
 * which keeps the padding in step with what is printed.
 */
#include "inspection/member_listing.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "libraries/invoke_kinds.h"
#include "libraries/member_catalog.h"
#include "libraries/type_info_access.h"
#include "libraries/typelib_printer.h"
#include "output/text.h"

namespace ostrel::host {

// The shell host is built on the hosts' kit and names its parts as its own.
using namespace ostrel::hostkit;
namespace {

struct MemberLine {
  std::string name;
  std::string kind;
  std::string signature;
  MEMBERID id = 0;
};

// The signature in the dispatch view: a "[out, retval] T*" parameter is the result T, and the
// other parameters are the arguments, each with its name where it has one; an optional one is
// in brackets with its default: "[long Mode = 1]".
std::string signature(ITypeInfo* info, const FUNCDESC& desc, const std::string& name) {
  // GetNames puts the member's own name in slot 0 and the parameters' names after it, hence one
  // slot more than cParams.
  std::vector<BSTR> raw(static_cast<size_t>(desc.cParams) + 1, nullptr);
  UINT count = 0;
  if (FAILED(info->GetNames(desc.memid, raw.data(), static_cast<UINT>(raw.size()), &count)))
    count = 0;
  std::vector<std::string> names;
  // GetNames hands its strings over to the caller, so each filled slot is adopted by a Bstr that
  // frees it.
  for (UINT i = 0; i < count; ++i) names.push_back(shown_text(com::Bstr::adopt(raw[i]).view()));
  // Fills up with empty names so that index i + 1 below is in range for every parameter: with two
  // parameters and a count of 1, entries 1 and 2 are empty and those arguments show their type
  // alone.
  names.resize(raw.size());
  std::string result;
  std::vector<std::string> arguments;
  for (SHORT i = 0; i < desc.cParams; ++i) {
    const ELEMDESC& param = desc.lprgelemdescParam[i];
    if (param.paramdesc.wParamFlags & PARAMFLAG_FRETVAL) {
      const TYPEDESC& type = param.tdesc;
      // The caller receives what the pointer points at, so one level is dropped: BSTR* is shown as
      // BSTR.
      result = type.vt == VT_PTR && type.lptdesc ? type_text(info, *type.lptdesc)
                                                 : type_text(info, type);
    } else {
      std::string argument = type_text(info, param.tdesc);
      // A put's value is given as DISPID_PROPERTYPUT, never by its name.
      const bool put_value = i + 1 == desc.cParams && desc.invkind != INVOKE_FUNC &&
                             desc.invkind != INVOKE_PROPERTYGET;
      const std::string& argument_name = names[static_cast<size_t>(i) + 1];
      if (!argument_name.empty() && !put_value) argument += " " + argument_name;
      const std::string default_value = default_value_text(param);
      if (!default_value.empty()) argument += " = " + default_value;
      // Either flag is enough for the brackets; a parameter with a default need not carry the
      // optional flag too.
      if (param.paramdesc.wParamFlags & (PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT))
        argument = "[" + argument + "]";
      arguments.push_back(std::move(argument));
    }
  }
  const VARTYPE own = desc.elemdescFunc.tdesc.vt;
  // Without a retval parameter the function's own return type is the result. An HRESULT is only
  // the call's status, so such a function ends up as "void".
  if (result.empty() && own != VT_HRESULT && own != VT_VOID && own != VT_EMPTY)
    result = type_text(info, desc.elemdescFunc.tdesc);
  std::string text = (result.empty() ? "void" : result) + " " + name + "(";
  for (size_t i = 0; i < arguments.size(); ++i) text += (i ? ", " : "") + arguments[i];
  return text + ")";
}

std::vector<MemberLine> member_lines(ITypeInfo* info) {
  std::vector<MemberLine> lines;
  MemberCatalog::each_function(info, [&](const FUNCDESC& desc) {
    // A restricted member is not for scripts to call by name: _NewEnum serves iteration.
    if (desc.wFuncFlags & FUNCFLAG_FRESTRICTED) return;
    const std::string name = shown_text(member_name(info, desc.memid));
    // Each FUNCDESC gets its own line, so a property with a get and a put appears twice, under one
    // name and identifier.
    lines.push_back(
        {name, invoke_kind_word(desc.invkind), signature(info, desc, name), desc.memid});
  });
  return lines;
}

// An enum's constants: "ForReading  constant  long ForReading = 1  0x40000001".
std::vector<MemberLine> constant_lines(ITypeInfo* info, UINT variables) {
  std::vector<MemberLine> lines;
  for (UINT i = 0; i < variables; ++i) {
    const VarDesc desc(info, i);
    // lpvarValue is dereferenced below, so only a constant that has a value gets through.
    if (!desc || desc->varkind != VAR_CONST || !desc->lpvarValue) continue;
    const std::string name = shown_text(member_name(info, desc->memid));
    lines.push_back({name, "constant",
                     type_text(info, desc->elemdescVar.tdesc) + " " + name + " = " +
                         constant_text(*desc->lpvarValue),
                     desc->memid});
  }
  return lines;
}

std::string format_lines(const std::vector<MemberLine>& lines) {
  // The first pass finds the widest entry of each column, the second pads to it plus two spaces:
  // with a widest name of 10, a name of 4 is followed by 8 spaces.
  size_t name_width = 0, kind_width = 0, signature_width = 0;
  for (const MemberLine& line : lines) {
    name_width = std::max(name_width, line.name.size());
    kind_width = std::max(kind_width, line.kind.size());
    signature_width = std::max(signature_width, line.signature.size());
  }
  std::string out;
  for (const MemberLine& line : lines) {
    char id[16];
    // The cast shows negative identifiers as their 32-bit pattern: -4 becomes 0xFFFFFFFC. That is
    // ten characters and the terminator, within the 16 bytes.
    std::snprintf(id, sizeof id, "0x%08X", static_cast<unsigned>(line.id));
    out += "  " + line.name + std::string(name_width - line.name.size() + 2, ' ') + line.kind +
           std::string(kind_width - line.kind.size() + 2, ' ') + line.signature +
           std::string(signature_width - line.signature.size() + 2, ' ') + id + "\n";
  }
  return out;
}

}  // namespace

std::string list_members(ITypeLib* library) {
  std::string out;
  const UINT count = library->GetTypeInfoCount();
  for (UINT t = 0; t < count; ++t) {
    com::ComPtr<ITypeInfo> info;
    if (FAILED(library->GetTypeInfo(t, info.put())) || !info) continue;
    const TypeAttr attr(info.get());
    if (!attr) continue;
    std::vector<MemberLine> lines;
    if (attr->typekind == TKIND_DISPATCH || attr->typekind == TKIND_INTERFACE)
      lines = member_lines(info.get());
    else if (attr->typekind == TKIND_ENUM)
      lines = constant_lines(info.get(), attr->cVars);
    // Skipped before the heading is written, so a type without lines leaves no trace in the
    // output.
    if (lines.empty()) continue;
    out += shown_text(type_name_of(info.get())) + ":\n";
    out += format_lines(lines);
  }
  return out;
}

}  // namespace ostrel::host
