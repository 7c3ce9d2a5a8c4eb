// What the host learns about the control's members from its type information: which
// identifiers are properties, which members return a result, and the name behind an
// identifier (for change notices).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/com/unknwn.h"

namespace ostrel::host {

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

  std::optional<Member> find(DISPID id) const;
  std::optional<std::u16string> property_name(DISPID id) const;
  // Every member's name once, in the order of their dispatch identifiers.
  std::vector<std::u16string> names() const;
  const std::map<DISPID, Member>& members() const { return members_; }

 private:
  std::map<DISPID, Member> members_;
};

}  // namespace ostrel::host
