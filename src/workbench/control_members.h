// The members of a control as its type information describes them, for the property grid and
// the invoke panel.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ostrel/com/typelib.h"

namespace ostrel::workbench {

struct MemberFunction {
  INVOKEKIND kind = INVOKE_FUNC;
  std::string signature;  // as the type library's text shows it
  // As a person reads it: "FileExist() As Variant", "Property Let FileName(value As String)".
  std::string readable;
  std::vector<std::string> parameters;  // the names and types of the arguments a call takes
  std::vector<VARTYPE> parameter_types;
};

struct ControlMember {
  std::u16string name;
  DISPID id = 0;
  bool is_property = false;
  bool has_get = false;
  bool has_put = false;
  std::string type;  // the automation name of the property's or the result's type; "" for none
  std::vector<MemberFunction> functions;  // in the order of the type information
};

// In the order of the type information; empty for an object without any.
std::vector<ControlMember> control_members(IDispatch* object);

// The members of `object`, an instance of the class `clsid` from `library`, read once for all
// the instances of the class as long as the library file stays the same (a form of a thousand
// controls reads the type information once).
std::shared_ptr<const std::vector<ControlMember>> class_members(const std::u16string& clsid,
                                                                const std::string& library,
                                                                IDispatch* object);

}  // namespace ostrel::workbench
