// The in-memory property bag and the control's view of a bag.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "expect_failure.h"
#include "ostrel/com/error.h"
#include "ostrel/forms/memory_property_bag.h"
#include "ostrel/forms/property_bag.h"

namespace ostrel::forms {
namespace {

using ::testing::ElementsAre;

// Writing b, a and then b again leaves the keys as b, a, with b reading "second": a rewrite
// replaces the value but keeps the key's first place.
TEST(MemoryPropertyBag, KeepsCopiesInFirstWriteOrderAndAnswersMissingKeysWithInvalidArg) {
  auto bag = MemoryPropertyBag::create();
  com::Variant value = com::Variant::text(u"first");
  // Write takes a non-const VARIANT pointer while raw() gives a const one, hence the cast.
  ASSERT_EQ(bag->Write(u"b", const_cast<VARIANT*>(&value.raw())), S_OK);
  value = com::Variant::i4(7);
  ASSERT_EQ(bag->Write(u"a", const_cast<VARIANT*>(&value.raw())), S_OK);
  value = com::Variant::text(u"second");
  ASSERT_EQ(bag->Write(u"b", const_cast<VARIANT*>(&value.raw())), S_OK);
  value = com::Variant::text(u"not in the bag");  // the bag holds its own copy

  EXPECT_THAT(bag->keys(), ElementsAre(u"b", u"a"));
  com::Variant read;
  ASSERT_EQ(bag->Read(u"b", read.put(), nullptr), S_OK);
  EXPECT_EQ(read.to_text().view(), u"second");
  EXPECT_EQ(bag->Read(u"missing", read.put(), nullptr), E_INVALIDARG);
}

TEST(MemoryPropertyBag, RefusesAReferenceItCouldNotOwn) {
  auto bag = MemoryPropertyBag::create();
  LONG number = 5;
  VARIANT reference;
  VariantInit(&reference);
  // With VT_BYREF the variant carries only the address of the local number, so a bag that stored
  // it would hold a pointer that dangles once the caller returns. The write must fail and leave no
  // key behind.
  reference.vt = VT_I4 | VT_BYREF;
  reference.plVal = &number;
  EXPECT_EQ(bag->Write(u"r", &reference), DISP_E_BADVARTYPE);
  EXPECT_FALSE(bag->contains(u"r"));
}

TEST(MemoryPropertyBag, AReadOfAChosenKindConvertsTheStoredValue) {
  auto bag = MemoryPropertyBag::create();
  bag->set(u"n", com::Variant::i4(42));
  VARIANT raw;
  VariantInit(&raw);
  raw.vt = VT_BSTR;  // the kind asked for; the value itself is not read
  ASSERT_EQ(bag->Read(u"n", &raw, nullptr), S_OK);
  // The conversion left a new BSTR in raw, and adopt passes it to read, so raw must not be cleared
  // as well.
  com::Variant read = com::Variant::adopt(raw);
  ASSERT_EQ(read.type(), VT_BSTR);
  EXPECT_EQ(read.to_text().view(), u"42");
}

TEST(PropertyBag, ReadGivesTheDefaultOnlyForAMissingKeyAndThrowsOtherFailures) {
  auto bag = MemoryPropertyBag::create();
  bag->set(u"present", com::Variant::text(u"stored"));
  // A key set to fail answers with its own error rather than the E_INVALIDARG of a missing key,
  // which lets the test tell a refused read from an absent value.
  bag->fail_read(u"locked", E_ACCESSDENIED, u"The bag is locked");
  bag->fail_write(u"full", E_OUTOFMEMORY, u"No room");
  PropertyBag view(bag.get());
  const com::Variant fallback = com::Variant::text(u"default");

  EXPECT_EQ(view.ReadProperty(u"present", fallback).to_text().view(), u"stored");
  EXPECT_EQ(view.ReadProperty(u"absent", fallback).to_text().view(), u"default");
  EXPECT_TRUE(ostrel::testing::fails_with([&] { view.ReadProperty(u"locked", fallback); },
                                          E_ACCESSDENIED, u"The bag is locked"));
  EXPECT_THROW(view.WriteProperty(u"full", com::Variant::text(u"x"), fallback), com::ComError);
  // A failed write must not leave the key behind.
  EXPECT_FALSE(bag->contains(u"full"));
}

TEST(PropertyBag, WritesTheValueEvenWhenItEqualsTheDefault) {
  auto bag = MemoryPropertyBag::create();
  PropertyBag view(bag.get());
  // Value and default are both empty text, so a view that skipped defaults would leave keys()
  // empty.
  view.WriteProperty(u"k", com::Variant::text(u""), com::Variant::text(u""));
  EXPECT_THAT(bag->keys(), ElementsAre(u"k"));
}

}  // namespace
}  // namespace ostrel::forms
