#include "control/queries/attribute_names.h"

#include <array>
#include <utility>

namespace ostrel::control {
namespace {

constexpr std::array<std::pair<LONG, std::u16string_view>, 19> kAttributeNames{{
    {0, u"Обычный"},
    {1, u"Для чтения"},
    {2, u"Скрытый "},
    {3, u"Для чтения Скрытый "},
    {4, u"Системный"},
    {5, u"Для чтения Системный"},
    {6, u"Скрытый Системный"},
    {7, u"Скрытый Системный Для чтения"},
    {8, u"Метка диска"},
    {32, u"Архивный "},
    {33, u"Архивный Для чтения"},
    {34, u"Архивный Скрытый"},
    {35, u"Архивный Для чтения Скрытый"},
    {36, u"Архивный  Системный"},
    {37, u"Архивный Системный Для чтения"},
    {38, u"Архивный Системный Скрытый"},
    {39, u"Архивный Системный Скрытый Для чтения"},
    {64, u"Ярлык"},
    {128, u"Сжатый"},
}};

}  // namespace

std::optional<std::u16string_view> AttributeName(LONG attributes) {
  for (const auto& [number, name] : kAttributeNames)
    if (number == attributes) return name;
  // Sums without their own row end here: 65 gives no name although 64 and 1 both have one, and
  // FileAttributesName then leaves its result unset.
  return std::nullopt;
}

}  // namespace ostrel::control
