// Suggestions for a misspelt member name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrel::hostkit {

// The edit distance of `a` and `b` without regard to ASCII case, counting an insertion, a
// deletion, a substitution and a transposition of two adjacent characters as one edit each
// (Damerau–Levenshtein, the unrestricted form: a transposed pair may be edited further).
size_t name_distance(std::u16string_view a, std::u16string_view b);

// The candidates nearest to `name`, in the order given, when they are at most a third of
// `name`'s length away (rounded up); none when nothing is that close or `name` is one of them.
std::vector<std::u16string> nearest_names(std::u16string_view name,
                                          const std::vector<std::u16string>& candidates);

}  // namespace ostrel::hostkit
