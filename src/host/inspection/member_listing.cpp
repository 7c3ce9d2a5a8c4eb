#include "inspection/member_listing.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "libraries/type_info_access.h"
#include "libraries/typelib_printer.h"
#include "output/text.h"

namespace ostrel::host {
namespace {

struct MemberLine {
  std::string name;
  std::string kind;
  std::string signature;
  MEMBERID id = 0;
};

const char* kind_text(INVOKEKIND kind) {
  switch (kind) {
    case INVOKE_PROPERTYGET:
      return "property get";
    case INVOKE_PROPERTYPUT:
      return "property put";
    case INVOKE_PROPERTYPUTREF:
      return "property putref";
    default:
      return "method";
  }
}

// The signature in the dispatch view: a "[out, retval] T*" parameter is the result T, and the
// other parameters are the arguments.
std::string signature(ITypeInfo* info, const FUNCDESC& desc, const std::string& name) {
  std::string result;
  std::vector<std::string> arguments;
  for (SHORT i = 0; i < desc.cParams; ++i) {
    const ELEMDESC& param = desc.lprgelemdescParam[i];
    if (param.paramdesc.wParamFlags & PARAMFLAG_FRETVAL) {
      const TYPEDESC& type = param.tdesc;
      result = type.vt == VT_PTR && type.lptdesc ? type_text(info, *type.lptdesc)
                                                 : type_text(info, type);
    } else {
      arguments.push_back(type_text(info, param.tdesc));
    }
  }
  const VARTYPE own = desc.elemdescFunc.tdesc.vt;
  if (result.empty() && own != VT_HRESULT && own != VT_VOID && own != VT_EMPTY)
    result = type_text(info, desc.elemdescFunc.tdesc);
  std::string text = (result.empty() ? "void" : result) + " " + name + "(";
  for (size_t i = 0; i < arguments.size(); ++i) text += (i ? ", " : "") + arguments[i];
  return text + ")";
}

std::vector<MemberLine> member_lines(ITypeInfo* info, UINT functions) {
  std::vector<MemberLine> lines;
  for (UINT i = 0; i < functions; ++i) {
    const FuncDesc desc(info, i);
    if (!desc) continue;
    const std::string name = shown_text(member_name(info, desc->memid));
    lines.push_back({name, kind_text(desc->invkind), signature(info, *desc, name), desc->memid});
  }
  return lines;
}

std::string format_lines(const std::vector<MemberLine>& lines) {
  size_t name_width = 0, kind_width = 0, signature_width = 0;
  for (const MemberLine& line : lines) {
    name_width = std::max(name_width, line.name.size());
    kind_width = std::max(kind_width, line.kind.size());
    signature_width = std::max(signature_width, line.signature.size());
  }
  std::string out;
  for (const MemberLine& line : lines) {
    char id[16];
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
    if (!attr || attr->cFuncs == 0) continue;
    if (attr->typekind != TKIND_DISPATCH && attr->typekind != TKIND_INTERFACE) continue;
    out += shown_text(type_name_of(info.get())) + ":\n";
    out += format_lines(member_lines(info.get(), attr->cFuncs));
  }
  return out;
}

}  // namespace ostrel::host
