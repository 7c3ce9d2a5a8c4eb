// How the machine's registry and the user's combine. The registry is made of subtrees that
// each describe one thing: a class (CLSID\{...}), a type library (TypeLib\{...}), an interface
// (Interface\{...}), and a ProgID or any other key at the top. A subtree that a higher layer
// holds replaces the lower layer's whole subtree, so that a class registered by the user never
// mixes with what the machine says of it; every other key of the lower layer stays.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "ostrel/com/registry.h"

namespace ostrel::com::registry::detail {

// The subtree that holds `key` ("CLSID\{A}" for "CLSID\{A}\InprocServer32", "Some.Class" for
// "Some.Class\CLSID"); empty for a key that only gathers subtrees ("CLSID", "TypeLib",
// "Interface").
std::u16string subtree_of(std::u16string_view key);

// A hive with the file that each of its subtrees came from.
struct LayeredHive {
  Hive hive;
  struct Origin {
    std::u16string key;  // as the file spells it
    std::string file;
  };
  // The file of each subtree, and of each key that gathers subtrees, by its folded path.
  std::map<std::u16string, Origin> origins;

  // The file that `key`'s subtree came from; empty when the hive does not hold the key.
  std::string origin_of(std::u16string_view key) const;
};

// Lays `upper`, read from `file`, over `lower`.
void lay_over(LayeredHive& lower, const Hive& upper, const std::string& file);

}  // namespace ostrel::com::registry::detail
