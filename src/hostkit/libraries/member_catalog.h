// What the host learns about the control's members from its type information: which
// identifiers are properties, which members return a result, and the name behind an
// identifier (for change notices).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/com/ptr.h"
#include "ostrel/com/typelib.h"
#include "ostrel/com/unknwn.h"

namespace ostrel::hostkit {

class MemberCatalog {
 public:
  struct Member {
    std::u16string name;
    bool is_property = false;
    bool has_result = true;
    bool has_put = false;
  };

  // Read from the object's type information; an object without any gives an empty catalog,
  // and the host then calls members without knowing their kind.
  static MemberCatalog of(IDispatch* object);

  // The type information an object gives of itself; null when it gives none.
  static com::ComPtr<ITypeInfo> type_of(IDispatch* object);
  // Each function that `info` describes, in its order: the one walk over a type's functions,
  // shared by the catalog, the member listings, the library's text and the workbench. A
  // description the type cannot lend is passed over.
  static void each_function(ITypeInfo* info, const std::function<void(const FUNCDESC&)>& visit);

  // The member, or null; it lives as long as the catalog.
  const Member* find(DISPID id) const;
  // The name of the property, or null where `id` is no property with a name.
  const std::u16string* property_name(DISPID id) const;
  // Every member's name once, in the order of their dispatch identifiers.
  std::vector<std::u16string> names() const;
  const std::map<DISPID, Member>& members() const { return members_; }

 private:
  std::map<DISPID, Member> members_;
};

}  // namespace ostrel::hostkit
