/*
 * Folds the functions in an object's type information into one entry per dispatch identifier,
 * which the lookups then read without asking the object again. The map is filled once, in of,
 * through type_of and each_function; the other members only read it. Without type information it
 * stays empty and the lookups find nothing.
 */
#include "libraries/member_catalog.h"

#include "libraries/type_info_access.h"

namespace ostrel::hostkit {
namespace {

// The retval parameters come first, since a function that has one may itself return HRESULT:
// "HRESULT Get([out, retval] long*)" has a result, "HRESULT Refresh()" has none.
bool returns_a_value(const FUNCDESC& desc) {
  for (SHORT i = 0; i < desc.cParams; ++i)
    if (desc.lprgelemdescParam[i].paramdesc.wParamFlags & PARAMFLAG_FRETVAL) return true;
  // In a dispatch view the result is the function's own type.
  const VARTYPE type = desc.elemdescFunc.tdesc.vt;
  return type != VT_VOID && type != VT_HRESULT && type != VT_EMPTY;
}

}  // namespace

com::ComPtr<ITypeInfo> MemberCatalog::type_of(IDispatch* object) {
  UINT count = 0;
  com::ComPtr<ITypeInfo> info;
  if (FAILED(object->GetTypeInfoCount(&count)) || count == 0) return info;
  if (FAILED(object->GetTypeInfo(0, 0, info.put()))) info = nullptr;
  return info;
}

void MemberCatalog::each_function(ITypeInfo* info,
                                  const std::function<void(const FUNCDESC&)>& visit) {
  const TypeAttr attr(info);
  if (!attr) return;
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    const FuncDesc desc(info, i);
    // The description is released at the end of this pass, so visit must copy what it wants to
    // keep.
    if (desc) visit(*desc);
  }
}

MemberCatalog MemberCatalog::of(IDispatch* object) {
  MemberCatalog catalog;
  const com::ComPtr<ITypeInfo> info = type_of(object);
  if (!info) return catalog;
  each_function(info.get(), [&](const FUNCDESC& desc) {
    // The get and put of a property share one identifier, so both land in this entry and add their
    // flags to it.
    Member& member = catalog.members_[desc.memid];
    if (member.name.empty()) member.name = member_name(info.get(), desc.memid);
    switch (desc.invkind) {
      case INVOKE_FUNC:
        member.has_result = returns_a_value(desc);
        break;
      case INVOKE_PROPERTYGET:
        member.is_property = true;
        member.has_result = true;
        break;
      default:
        member.is_property = true;
        member.has_put = true;
        break;
    }
  });
  return catalog;
}

const MemberCatalog::Member* MemberCatalog::find(DISPID id) const {
  auto found = members_.find(id);
  return found == members_.end() ? nullptr : &found->second;
}

const std::u16string* MemberCatalog::property_name(DISPID id) const {
  auto found = members_.find(id);
  if (found == members_.end() || !found->second.is_property || found->second.name.empty())
    return nullptr;
  return &found->second.name;
}

std::vector<std::u16string> MemberCatalog::names() const {
  std::vector<std::u16string> names;
  for (const auto& [id, member] : members_)
    if (!member.name.empty()) names.push_back(member.name);
  return names;
}

}  // namespace ostrel::hostkit
