#include "steps/nearest_names.h"

#include <algorithm>
#include <map>

namespace ostrel::hostkit {
namespace {

char16_t fold(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

}  // namespace

size_t name_distance(std::u16string_view a, std::u16string_view b) {
  // Lowrance and Wagner's table with a border row and column of "infinity"; `last_row` holds,
  // per character, the last row of `a` in which it appeared.
  const size_t rows = a.size() + 2, columns = b.size() + 2;
  // No real distance exceeds the two lengths together, so a path through the border cannot win.
  const size_t infinity = a.size() + b.size();
  std::vector<size_t> d(rows * columns, 0);
  auto at = [&](size_t i, size_t j) -> size_t& { return d[i * columns + j]; };
  at(0, 0) = infinity;
  for (size_t i = 0; i <= a.size(); ++i) {
    at(i + 1, 0) = infinity;
    at(i + 1, 1) = i;
  }
  for (size_t j = 0; j <= b.size(); ++j) {
    at(0, j + 1) = infinity;
    at(1, j + 1) = j;
  }
  std::map<char16_t, size_t> last_row;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t last_match_column = 0;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t k = last_row.count(fold(b[j - 1])) ? last_row[fold(b[j - 1])] : 0;
      // Read before this column can update it, so l < j and the unsigned subtraction below cannot
      // wrap.
      const size_t l = last_match_column;
      const bool same = fold(a[i - 1]) == fold(b[j - 1]);
      if (same) last_match_column = j;
      // The last choice is a swap plus the edits between its halves: "ab" against "ba" costs 0 + 0
      // + 1 + 0 = 1.
      at(i + 1, j + 1) = std::min({at(i, j) + (same ? 0 : 1), at(i + 1, j) + 1, at(i, j + 1) + 1,
                                   at(k, l) + (i - k - 1) + 1 + (j - l - 1)});
    }
    // Recorded only after the row is done, which keeps k below i.
    last_row[fold(a[i - 1])] = i;
  }
  return at(a.size() + 1, b.size() + 1);
}

std::vector<std::u16string> nearest_names(std::u16string_view name,
                                          const std::vector<std::u16string>& candidates) {
  // About one edit per three letters is allowed: five letters give 7 / 3 = 2.
  const size_t bound = (name.size() + 2) / 3;
  size_t best = bound;
  std::vector<std::u16string> nearest;
  for (const std::u16string& candidate : candidates) {
    const size_t distance = name_distance(name, candidate);
    // The name already matches a member apart from case, so there is nothing to suggest.
    if (distance == 0) return {};
    if (distance > best) continue;
    // A closer candidate discards the earlier ones; ties are kept in candidate order.
    if (distance < best) nearest.clear();
    best = distance;
    if (std::find(nearest.begin(), nearest.end(), candidate) == nearest.end())
      nearest.push_back(candidate);
  }
  return nearest;
}

}  // namespace ostrel::hostkit
