/*
 * Reads a control's type information into a list of members for display and calling.
 * control_members visits the functions in order and folds those with one DISPID, such as a
 * property's get and put, into one ControlMember. For each function, readable_signature builds the
 * text and fills the parameter lists, and value_type supplies the member's type. class_members
 * puts a process-wide cache in front of this, so that instances of a class share one read-only
 * list.
 */
#include "control_members.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "libraries/member_catalog.h"
#include "libraries/type_info_access.h"
#include "libraries/typelib_printer.h"
#include "ostrel/com/bstr.h"
#include "ostrel/com/ptr.h"
#include "output/text.h"

namespace ostrel::workbench {
namespace {

// Looks through one pointer level, so a BSTR* is named String as a BSTR is. Types outside the list
// give an empty name.
std::string automation_type_name(const TYPEDESC& type) {
  const TYPEDESC* t = &type;
  if (t->vt == VT_PTR && t->lptdesc) t = t->lptdesc;
  switch (t->vt) {
    case VT_BSTR:
      return "String";
    case VT_VARIANT:
      return "Variant";
    case VT_BOOL:
      return "Boolean";
    case VT_I4:
      return "Long";
    case VT_I2:
      return "Integer";
    case VT_R8:
      return "Double";
    case VT_R4:
      return "Single";
    case VT_DATE:
      return "Date";
    case VT_DISPATCH:
      return "Object";
    default:
      return "";
  }
}

// The type a get returns, a put takes, or a method gives back.
std::string value_type(const FUNCDESC& desc) {
  // In a method only the parameter marked as the return value counts: for (BSTR, [retval]
  // VARIANT*) the loop passes the first and returns "Variant".
  for (SHORT i = 0; i < desc.cParams; ++i) {
    const ELEMDESC& param = desc.lprgelemdescParam[i];
    if (param.paramdesc.wParamFlags & PARAMFLAG_FRETVAL || desc.invkind != INVOKE_FUNC)
      return automation_type_name(param.tdesc);
  }
  // Without such a parameter the function's own return type counts, except HRESULT, which is a
  // status and not a value.
  const VARTYPE type = desc.elemdescFunc.tdesc.vt;
  if (type == VT_VOID || type == VT_HRESULT || type == VT_EMPTY) return "";
  return automation_type_name(desc.elemdescFunc.tdesc);
}

std::string readable_signature(ITypeInfo* info, const FUNCDESC& desc, MemberFunction& function) {
  // GetNames puts the member's name first and the parameter names after it. If it gives none,
  // count stays 0 and the name becomes "?".
  BSTR names[32] = {};
  UINT count = 0;
  info->GetNames(desc.memid, names, 32, &count);
  std::vector<std::string> texts;
  for (UINT i = 0; i < count; ++i) {
    texts.push_back(names[i] ? hostkit::utf16_to_utf8_display(com::Bstr::copy_of(names[i]).str())
                             : std::string());
    SysFreeString(names[i]);
  }
  const std::string name = texts.empty() ? std::string("?") : texts[0];
  std::string result;
  std::string arguments;
  for (SHORT i = 0; i < desc.cParams; ++i) {
    const ELEMDESC& param = desc.lprgelemdescParam[i];
    // The return value parameter becomes the result and is left out of the arguments a caller
    // passes.
    if (param.paramdesc.wParamFlags & PARAMFLAG_FRETVAL) {
      result = automation_type_name(param.tdesc);
      continue;
    }
    // Parameter i has name i + 1, after the member's own. A missing name becomes arg1, arg2 and so
    // on in a method, and "value" in a property.
    std::string argument = static_cast<size_t>(i + 1) < texts.size() ? texts[i + 1] : "";
    if (argument.empty())
      argument = desc.invkind == INVOKE_FUNC ? "arg" + std::to_string(i + 1) : "value";
    const std::string type = automation_type_name(param.tdesc);
    argument += " As " + (type.empty() ? std::string("Variant") : type);
    // Both lists grow together, so parameters[n] and parameter_types[n] describe the same
    // argument; for properties they stay empty.
    if (desc.invkind == INVOKE_FUNC) {
      function.parameters.push_back(argument);
      const TYPEDESC* t = &param.tdesc;
      if (t->vt == VT_PTR && t->lptdesc) t = t->lptdesc;
      function.parameter_types.push_back(t->vt);
    }
    arguments += (arguments.empty() ? "" : ", ") + argument;
  }
  if (result.empty() && desc.invkind == INVOKE_FUNC) {
    const VARTYPE type = desc.elemdescFunc.tdesc.vt;
    if (type != VT_VOID && type != VT_HRESULT && type != VT_EMPTY)
      result = automation_type_name(desc.elemdescFunc.tdesc);
  }
  switch (desc.invkind) {
    case INVOKE_PROPERTYGET:
      return "Property Get " + name + "(" + arguments + ") As " + result;
    case INVOKE_PROPERTYPUT:
      return "Property Let " + name + "(" + arguments + ")";
    case INVOKE_PROPERTYPUTREF:
      return "Property Set " + name + "(" + arguments + ")";
    default:
      return (result.empty() ? "Sub " : "") + name + "(" + arguments + ")" +
             (result.empty() ? "" : " As " + result);
  }
}

}  // namespace

std::vector<ControlMember> control_members(IDispatch* object) {
  std::vector<ControlMember> members;
  const com::ComPtr<ITypeInfo> info = hostkit::MemberCatalog::type_of(object);
  if (!info) return members;
  hostkit::MemberCatalog::each_function(info.get(), [&](const FUNCDESC& desc) {
    auto found = std::find_if(members.begin(), members.end(),
                              [&](const ControlMember& m) { return m.id == desc.memid; });
    if (found == members.end()) {
      ControlMember added;
      added.name = hostkit::member_name(info.get(), desc.memid);
      added.id = desc.memid;
      members.push_back(std::move(added));
      // push_back may move the elements, so the iterator is taken anew.
      found = members.end() - 1;
    }
    ControlMember& member = *found;
    MemberFunction function{desc.invkind, hostkit::describe_function(info.get(), desc), {}, {}, {}};
    // Also fills the parameter lists of function, so it has to run before function is moved into
    // the member.
    function.readable = readable_signature(info.get(), desc, function);
    member.functions.push_back(std::move(function));
    // The first function with a nameable type decides; later ones do not change it.
    if (member.type.empty()) member.type = value_type(desc);
    switch (desc.invkind) {
      case INVOKE_PROPERTYGET:
        member.is_property = member.has_get = true;
        break;
      case INVOKE_PROPERTYPUT:
      case INVOKE_PROPERTYPUTREF:
        member.is_property = member.has_put = true;
        break;
      default:
        break;
    }
  });
  return members;
}

}  // namespace ostrel::workbench

namespace ostrel::workbench {

std::shared_ptr<const std::vector<ControlMember>> class_members(const std::u16string& clsid,
                                                                const std::string& library,
                                                                IDispatch* object) {
  // The library's identity on disk: a rebuilt or replaced library is read again.
  struct stat status {};
  // When stat fails, the key identifies no file, so the cache is neither searched nor filled.
  const bool known = ::stat(library.c_str(), &status) == 0;
  const std::string key =
      hostkit::utf16_to_utf8_display(clsid) + "|" + library + "|" + std::to_string(status.st_dev) +
      ":" + std::to_string(status.st_ino) + ":" + std::to_string(status.st_size) + ":" +
      std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
  static std::map<std::string, std::shared_ptr<const std::vector<ControlMember>>> cache;
  if (known)
    if (auto found = cache.find(key); found != cache.end()) return found->second;
  auto members = std::make_shared<const std::vector<ControlMember>>(control_members(object));
  // An entry is kept until the process ends; a replaced library gets a new key beside the old one.
  if (known) cache[key] = members;
  return members;
}

}  // namespace ostrel::workbench
