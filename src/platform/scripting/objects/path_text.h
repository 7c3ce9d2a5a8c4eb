// The service's path functions that read text alone: no resolution, no check that anything
// exists. Both "\" and "/" separate; results keep the caller's separators.
#pragma once

#include <string>
#include <string_view>

namespace ostrel::scripting {

// `path` and `name` joined with one "\" between them, added only where neither side has a
// separator there and `path` is not a bare drive ("C:" + "a" is "C:a"); where both sides have
// one, a single separator is merged away.
std::u16string build_path(std::u16string_view path, std::u16string_view name);
// "C:" of "C:\a" (case kept), "\\server\share" of a share path, else "".
std::u16string drive_name(std::u16string_view path);
// The path less its last component and the separators before it; "" when there is none. A
// root keeps its separator ("c:\a" gives "c:\").
std::u16string parent_folder_name(std::u16string_view path);
// The last component's name before its last ".", and after it.
std::u16string base_name(std::u16string_view path);
std::u16string extension_name(std::u16string_view path);

}  // namespace ostrel::scripting
