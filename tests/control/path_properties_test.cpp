// The six path properties: copies in and out, and the change notice after the store.
#include <gmock/gmock.h>

#include "expect_failure.h"
#include "fake_service_control.h"
#include "ostrel/com/error.h"
#include "ostrel/quorvane/identifiers.h"

namespace ostrel::testing {
namespace {

using ::testing::ElementsAre;

using PathPropertiesTest = ControlTest;

// One row of the table that lets a single loop run the same checks on the six properties. The
// pointers are to members of control::Quorvane and are applied to the test control with .*, so a
// row with a mismatched put, get or identifier fails the loop.
struct Property {
  const char* name;
  void (control::Quorvane::*put)(BSTR);
  com::Bstr (control::Quorvane::*get)() const;
  DISPID dispid;
};

const Property kProperties[] = {
    {"FolderName", &control::Quorvane::put_FolderName, &control::Quorvane::get_FolderName,
     kDispidFolderName},
    {"FileName", &control::Quorvane::put_FileName, &control::Quorvane::get_FileName,
     kDispidFileName},
    {"FileCopyReceiver", &control::Quorvane::put_FileCopyReceiver,
     &control::Quorvane::get_FileCopyReceiver, kDispidFileCopyReceiver},
    {"FolderCopyReceiver", &control::Quorvane::put_FolderCopyReceiver,
     &control::Quorvane::get_FolderCopyReceiver, kDispidFolderCopyReceiver},
    {"FileMoveReceiver", &control::Quorvane::put_FileMoveReceiver,
     &control::Quorvane::get_FileMoveReceiver, kDispidFileMoveReceiver},
    {"FolderMoveReceiver", &control::Quorvane::put_FolderMoveReceiver,
     &control::Quorvane::get_FolderMoveReceiver, kDispidFolderMoveReceiver},
};

TEST_F(PathPropertiesTest, EachPutStoresACopyThenNoticesUnderItsOwnIdentifier) {
  for (const Property& p : kProperties) {
    SCOPED_TRACE(p.name);
    auto sink = RecordingSink::create();
    const DWORD cookie = connect_sink(control->unknown(), sink.get());
    ASSERT_NE(cookie, 0u);
    // The container reads the property on the notice and must see the new text.
    std::u16string seen;
    sink->on_changed = [&](DISPID) { seen = ((*control).*p.get)().str(); };
    EXPECT_TRUE(((*control).*p.get)().empty());

    // The doubled spaces, the space after a backslash and the closing backslash must survive, so a
    // put that trims or normalises the path fails here.
    com::Bstr text(u"C:\\Data\\ with  spaces \\");
    ((*control).*p.put)(text.get());
    // The caller's string is replaced after the put. A control that had kept the caller's pointer
    // instead of its own copy could not be relied on to give back the first text.
    text = com::Bstr(u"changed afterwards");

    EXPECT_EQ(((*control).*p.get)().view(), u"C:\\Data\\ with  spaces \\");
    // Filled only from inside the notice. The property was empty before the put, so a notice sent
    // ahead of the store would leave this empty too.
    EXPECT_EQ(seen, u"C:\\Data\\ with  spaces \\");
    // Exactly one notice per put, under this row's identifier.
    EXPECT_THAT(sink->changed, ElementsAre(p.dispid));
  }
}

// A put does not compare the new text with the stored one, so three puts give three notices even
// though the second changes nothing.
TEST_F(PathPropertiesTest, TheSameTextNoticesAgainAndTheEmptyTextIsAccepted) {
  auto sink = RecordingSink::create();
  connect_sink(control->unknown(), sink.get());

  set_file(u"C:\\a.txt");
  set_file(u"C:\\a.txt");
  // A null BSTR stands for the empty string by COM convention; it has to be stored as empty text,
  // not refused or skipped.
  control->put_FileName(nullptr);

  EXPECT_THAT(sink->changed, ElementsAre(kDispidFileName, kDispidFileName, kDispidFileName));
  EXPECT_TRUE(control->get_FileName().empty());
  // A put touches neither the service nor the handles.
  EXPECT_EQ(service.created(), 0);
}

TEST_F(PathPropertiesTest, AFailingNoticeFailsThePutWithTheContainersErrorAndKeepsTheText) {
  auto sink = RecordingSink::create();
  sink->fail_with = E_ACCESSDENIED;
  connect_sink(control->unknown(), sink.get());

  EXPECT_TRUE(ostrel::testing::fails_with([&] { set_folder(u"C:\\Data"); }, E_ACCESSDENIED,
                                          u"The container refused the change"));
  EXPECT_EQ(control->get_FolderName().view(), u"C:\\Data");
}

TEST_F(PathPropertiesTest, ASinkOnTheSourceInterfaceIsNeverCalled) {
  auto source_sink = RecordingSink::create(DIID___Quorvane);
  // The nonzero cookie proves that the sink is connected, so the zero calls below cannot come from
  // a failed connection.
  ASSERT_NE(connect_sink(control->unknown(), source_sink.get(), DIID___Quorvane), 0u);

  set_file(u"C:\\a.txt");
  set_folder(u"C:\\Data");

  EXPECT_EQ(source_sink->calls, 0);
}

TEST_F(PathPropertiesTest, ADisconnectedSinkHearsNoMore) {
  auto sink = RecordingSink::create();
  const DWORD cookie = connect_sink(control->unknown(), sink.get());
  set_file(u"C:\\a.txt");

  com::ComPtr<IConnectionPoint> point;
  ASSERT_EQ(control->FindConnectionPoint(IID_IPropertyNotifySink, point.put()), S_OK);
  ASSERT_EQ(point->Unadvise(cookie), S_OK);
  // Two puts, one on each side of the Unadvise, but only the first may appear in the sink's list.
  set_file(u"C:\\b.txt");

  EXPECT_THAT(sink->changed, ElementsAre(kDispidFileName));
}

}  // namespace
}  // namespace ostrel::testing
