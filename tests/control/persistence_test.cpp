// Saving the six texts to the container's property bag and loading them back.
#include <gmock/gmock.h>

#include "expect_failure.h"
#include "fake_service_control.h"
#include "ostrel/com/error.h"
#include "ostrel/forms/memory_property_bag.h"

namespace ostrel::testing {
namespace {

using forms::MemoryPropertyBag;
using ::testing::ElementsAre;

// The literal is above the largest positive HRESULT, so the cast is needed to hold it as the
// negative value that FAILED() looks for.
constexpr HRESULT kMediumFull = static_cast<HRESULT>(0x80030070);  // the storage is full

// The order matters as much as the names: the tests compare this list with the bag's logs of
// writes and reads element by element. A seventh text would also need a place in texts(), in
// fill() and in the expected lists.
const char16_t* const kKeys[] = {u"m_FileName",         u"m_FolderName",
                                 u"m_FileCopyReceiver", u"m_FolderCopyReceiver",
                                 u"m_FileMoveReceiver", u"m_FolderMoveReceiver"};

class PersistenceTest : public ControlTest {
 protected:
  // The six texts in save order.
  static std::vector<std::u16string> texts(control::Quorvane& q) {
    // Reads the stored fields through Inspect instead of the control's getters, in the order of
    // kKeys, so position i here belongs to kKeys[i].
    return {Inspect::FileName(q).str(),         Inspect::FolderName(q).str(),
            Inspect::FileCopyReceiver(q).str(), Inspect::FolderCopyReceiver(q).str(),
            Inspect::FileMoveReceiver(q).str(), Inspect::FolderMoveReceiver(q).str()};
  }
  // Stores straight into the fields, past the put_ methods. Each field gets its own ending, so two
  // texts swapped by a load or save show up: with the prefix "old " the third one is "old file
  // copy".
  void fill(control::Quorvane& q, std::u16string_view prefix) {
    Inspect::FileName(q) = com::Bstr(std::u16string(prefix) + u"file");
    Inspect::FolderName(q) = com::Bstr(std::u16string(prefix) + u"folder");
    Inspect::FileCopyReceiver(q) = com::Bstr(std::u16string(prefix) + u"file copy");
    Inspect::FolderCopyReceiver(q) = com::Bstr(std::u16string(prefix) + u"folder copy");
    Inspect::FileMoveReceiver(q) = com::Bstr(std::u16string(prefix) + u"file move");
    Inspect::FolderMoveReceiver(q) = com::Bstr(std::u16string(prefix) + u"folder move");
  }
  com::ComPtr<MemoryPropertyBag> bag = MemoryPropertyBag::create();
};

// Two of the six texts, the file copy and file move receivers, are never set here, so the round
// trip covers empty texts as well as full ones.
TEST_F(PersistenceTest, SaveWritesSixStringsInOrderAndALoadRestoresThemEmptyOnesIncluded) {
  set_file(u"C:\\Data\\a.txt");
  set_folder(u"C:\\Data\\");
  control->put_FolderCopyReceiver(com::Bstr(u"D:\\Копии").get());
  control->put_FolderMoveReceiver(com::Bstr(u"E:\\").get());
  auto sink = RecordingSink::create();
  // Connected only after the texts are set, so whatever this sink records can come only from the
  // save.
  connect_sink(control->unknown(), sink.get());

  ASSERT_EQ(control->Save(bag.get(), TRUE, TRUE), S_OK);
  EXPECT_EQ(bag->writes(), std::vector<std::u16string>(std::begin(kKeys), std::end(kKeys)));
  // The unset texts must be in the bag too, as strings, and not be skipped or stored as another
  // kind.
  for (const char16_t* key : kKeys) EXPECT_EQ(bag->value(key).type(), VT_BSTR);

  auto loaded = TestQuorvane::create();
  // The target starts with other texts in all six fields. Without them an empty text that was
  // never loaded would look the same as one loaded as empty.
  fill(*loaded, u"old ");
  auto loaded_sink = RecordingSink::create();
  connect_sink(loaded->unknown(), loaded_sink.get());
  ASSERT_EQ(loaded->Load(bag.get(), nullptr), S_OK);

  EXPECT_EQ(texts(*loaded), (std::vector<std::u16string>{u"C:\\Data\\a.txt", u"C:\\Data\\", u"",
                                                         u"D:\\Копии", u"", u"E:\\"}));
  EXPECT_TRUE(loaded_sink->changed.empty());  // a load gives no notices
  EXPECT_TRUE(sink->changed.empty());         // and a save changes nothing
  // Neither saving nor loading may create the file service.
  EXPECT_EQ(service.created(), 0);
}

TEST_F(PersistenceTest, KeysTheBagLacksLoadAsEmptyText) {
  fill(*control, u"old ");
  bag->set(u"m_FileName", com::Variant::text(u"C:\\a.txt"));
  // Load must look for the prefixed key alone, so the folder name is expected to be empty despite
  // this entry.
  bag->set(u"FolderName", com::Variant::text(u"no prefix, never read"));

  ASSERT_EQ(control->Load(bag.get(), nullptr), S_OK);

  EXPECT_EQ(texts(*control), (std::vector<std::u16string>{u"C:\\a.txt", u"", u"", u"", u"", u""}));
  // All six keys are asked for, once each and in order, though the bag holds only the first of
  // them.
  EXPECT_EQ(bag->reads(), std::vector<std::u16string>(std::begin(kKeys), std::end(kKeys)));
}

TEST_F(PersistenceTest, ANumberLoadsAsItsText) {
  bag->set(u"m_FolderName", com::Variant::i4(42));
  bag->set(u"m_FileMoveReceiver", com::Variant::r8(2.5));

  ASSERT_EQ(control->Load(bag.get(), nullptr), S_OK);

  EXPECT_EQ(control->get_FolderName().view(), u"42");
  EXPECT_EQ(control->get_FileMoveReceiver().view(), u"2.5");
}

// A load that fails at a key keeps the earlier keys' new texts and leaves that key and the
// later ones as they were.
struct FailingLoad {
  const char* name;
  bool null_value;  // else the bag's read fails
};

class LoadStopsAtTheFailingKey : public PersistenceTest,
                                 public ::testing::WithParamInterface<FailingLoad> {};

TEST_P(LoadStopsAtTheFailingKey, KeepingEarlierKeysApplied) {
  fill(*control, u"old ");
  // Every key holds the same new text, so the place where the load stopped is the place where the
  // texts change from "new" to "old ...".
  for (const char16_t* key : kKeys) bag->set(key, com::Variant::text(u"new"));
  // The fourth key fails in one of two ways: its value is read but is a Null, which cannot become
  // a text, or the read itself returns an error.
  if (GetParam().null_value)
    bag->set(u"m_FolderCopyReceiver", com::Variant::null());
  else
    bag->fail_read(u"m_FolderCopyReceiver", E_ACCESSDENIED, u"The bag is locked");

  const HRESULT hr = control->Load(bag.get(), nullptr);

  EXPECT_TRUE(FAILED(hr));
  // The bag's own error code must come back unchanged. For a Null value the test asks only for
  // some failure.
  if (!GetParam().null_value) {
    EXPECT_EQ(hr, E_ACCESSDENIED);
  }
  EXPECT_EQ(texts(*control),
            (std::vector<std::u16string>{u"new", u"new", u"new", u"old folder copy",
                                         u"old file move", u"old folder move"}));
  // The failing key is the last one read; the two move receivers are never asked for.
  EXPECT_THAT(bag->reads(), ElementsAre(u"m_FileName", u"m_FolderName", u"m_FileCopyReceiver",
                                        u"m_FolderCopyReceiver"));
}

INSTANTIATE_TEST_SUITE_P(Failures, LoadStopsAtTheFailingKey,
                         ::testing::Values(FailingLoad{"NullValue", true},
                                           FailingLoad{"BagReadFails", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PersistenceTest, AFailingWriteStopsTheSaveAtThatKey) {
  fill(*control, u"");
  bag->fail_write(u"m_FileCopyReceiver", kMediumFull, u"The bag is full");

  const HRESULT hr = control->Save(bag.get(), TRUE, TRUE);

  // The log of writes includes the refused attempt, while the bag's keys show only what was
  // stored: three tries, two entries.
  EXPECT_THAT(bag->writes(), ElementsAre(u"m_FileName", u"m_FolderName", u"m_FileCopyReceiver"));
  EXPECT_THAT(bag->keys(), ElementsAre(u"m_FileName", u"m_FolderName"));
  EXPECT_TRUE(fails_with(hr, kMediumFull, u"The bag is full"));
}

TEST_F(PersistenceTest, InitNewLeavesTheTextsAsTheyAre) {
  ASSERT_EQ(control->InitNew(), S_OK);
  // A vector made with the count 6 holds six empty strings, the texts of a control on which
  // nothing was set.
  EXPECT_EQ(texts(*control), std::vector<std::u16string>(6));
}

}  // namespace
}  // namespace ostrel::testing
