/*
 * Checks the names given to attribute numbers: exact texts, with their trailing and double spaces,
 * and no value for numbers without a row.
 */
#include "control/queries/attribute_names.h"

#include <gtest/gtest.h>

namespace ostrel::control {
namespace {

TEST(AttributeName, RowsWhoseSpacingIsPartOfTheText) {
  EXPECT_EQ(AttributeName(0), u"Обычный");
  EXPECT_EQ(AttributeName(2), u"Скрытый ");
  EXPECT_EQ(AttributeName(3), u"Для чтения Скрытый ");
  EXPECT_EQ(AttributeName(7), u"Скрытый Системный Для чтения");
  EXPECT_EQ(AttributeName(32), u"Архивный ");
  EXPECT_EQ(AttributeName(36), u"Архивный  Системный");
  EXPECT_EQ(AttributeName(39), u"Архивный Системный Скрытый Для чтения");
  EXPECT_EQ(AttributeName(128), u"Сжатый");
}

TEST(AttributeName, NumbersWithoutARowHaveNoText) {
  // Writing the lowest value as a subtraction keeps every element an int, as the deduced list type
  // requires.
  for (LONG number : {9, 16, 31, 40, 63, 65, 127, 129, 160, -1, -2147483647 - 1})
    EXPECT_FALSE(AttributeName(number).has_value()) << number;
}

}  // namespace
}  // namespace ostrel::control
