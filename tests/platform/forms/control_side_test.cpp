// The control's side of its container: persistence, connection points, change notices,
// extent and message box, on a small control of its own.
#include "ostrel/forms/control_side.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <utility>

#include "container_doubles.h"
#include "counted_control.h"
#include "expect_failure.h"
#include "ostrel/com/error.h"
#include "ostrel/com/stretch.h"
#include "ostrel/forms/memory_property_bag.h"

namespace ostrel::forms {
namespace {

using ::testing::ElementsAre;
using testing::RecordingSink;
using testing::TestSite;

OSTREL_IID(CLSID_Widget, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55,
           0x55);
// Only the identifier matters here: it names the widget's event source and, in one test, a sink of
// the wrong kind.
OSTREL_IID(DIID_WidgetEvents, 0x66666666, 0x7777, 0x8888, 0x99, 0x99, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,
           0xAA);

// A control whose overrides write down each call in events and can be told to fail. The using
// declarations make the base's members callable from the tests. The destructor is private, so a
// widget lives on the heap and ends through its reference count.
class Widget final : public testing::CountedControl<ControlSide> {
 public:
  static com::ComPtr<Widget> create(bool* destroyed = nullptr) {
    // The new object's first reference passes to the ComPtr; adding another would keep the widget
    // from ever being destroyed.
    return com::ComPtr<Widget>::adopt(new Widget(destroyed));
  }
  // Several of the widget's interfaces derive from IUnknown, so a direct conversion would be
  // ambiguous and the cast picks one path. No reference is added.
  IUnknown* unknown() { return static_cast<IPersistPropertyBag*>(this); }

  using ControlSide::MsgBox;
  using ControlSide::PropertyChanged;
  using ControlSide::SetHeight;

  std::vector<std::string> events;
  // A failure code here makes both property events throw, after they have been recorded.
  HRESULT fail_events_with = S_OK;

 protected:
  void Resize() override {
    // The size is read back from the control rather than taken from the caller, so the recorded
    // text shows that the new extent was already in place when Resize ran.
    FLOAT w = 0, h = 0;
    GetExtent(&w, &h);
    events.push_back("Resize " + std::to_string(int(w)) + "x" + std::to_string(int(h)));
  }
  void ReadProperties(PropertyBag& bag) override {
    events.push_back("ReadProperties");
    if (FAILED(fail_events_with)) throw com::ComError(fail_events_with, u"Cannot load");
    bag.ReadProperty(u"k", com::Variant());
  }
  void WriteProperties(PropertyBag& bag) override {
    events.push_back("WriteProperties");
    if (FAILED(fail_events_with)) throw com::ComError(fail_events_with, u"Cannot save");
    bag.WriteProperty(u"k", com::Variant::i4(1), com::Variant());
  }
  // Two different numbers let a test tell which property a notice was about.
  DISPID property_dispid(std::u16string_view name) override { return name == u"Size" ? 7 : 8; }

 private:
  explicit Widget(bool* destroyed)
      : CountedControl(CLSID_Widget, u"Widget caption", std::vector<IID>{DIID_WidgetEvents}),
        destroyed_(destroyed) {}
  ~Widget() override {
    // The flag belongs to the test and must outlive the widget.
    if (destroyed_) *destroyed_ = true;
  }
  bool* destroyed_;
};

TEST(ControlSide, PersistenceRaisesTheEventsAndReturnsTheirFailureWithErrorInfo) {
  auto widget = Widget::create();
  auto bag = MemoryPropertyBag::create();
  CLSID clsid{};
  ASSERT_EQ(widget->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Widget);

  // InitNew leaves no entry in events: the list checked below begins with the save.
  EXPECT_EQ(widget->InitNew(), S_OK);
  EXPECT_EQ(widget->Save(bag.get(), TRUE, TRUE), S_OK);
  EXPECT_EQ(widget->Load(bag.get(), nullptr), S_OK);
  EXPECT_THAT(widget->events, ElementsAre("WriteProperties", "ReadProperties"));
  EXPECT_THAT(bag->reads(), ElementsAre(u"k"));

  // The events now throw, and each call must turn the exception into its status and error
  // description, because a COM method reports failure by its return value.
  widget->fail_events_with = E_ACCESSDENIED;
  EXPECT_TRUE(
      testing::fails_with(widget->Load(bag.get(), nullptr), E_ACCESSDENIED, u"Cannot load"));
  EXPECT_TRUE(
      testing::fails_with(widget->Save(bag.get(), TRUE, TRUE), E_ACCESSDENIED, u"Cannot save"));
  // The events are still set to fail with E_ACCESSDENIED, so E_POINTER shows that the null bag is
  // refused before ReadProperties is reached.
  EXPECT_EQ(widget->Load(nullptr, nullptr), E_POINTER);
}

TEST(ControlSide, OffersAPointForChangeNoticesAndOneForEachSourceInterface) {
  auto widget = Widget::create();
  com::ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(widget->EnumConnectionPoints(points.put()), S_OK);
  std::vector<IID> iids;
  IConnectionPoint* point = nullptr;
  ULONG fetched = 0;
  // Asking for one at a time, Next gives S_OK until the points run out. Each point arrives with a
  // reference, which the loop releases at its end.
  while (points->Next(1, &point, &fetched) == S_OK) {
    IID iid{};
    point->GetConnectionInterface(&iid);
    iids.push_back(iid);
    com::ComPtr<IConnectionPointContainer> owner;
    point->GetConnectionPointContainer(owner.put());
    // The cast chooses the widget's container interface, so that both sides are the same pointer
    // type and address.
    EXPECT_EQ(owner.get(), static_cast<IConnectionPointContainer*>(widget.get()));
    point->Release();
  }
  // The order counts too: change notices come first, then the source interfaces given to the
  // constructor.
  EXPECT_THAT(iids, ElementsAre(IID_IPropertyNotifySink, DIID_WidgetEvents));

  com::ComPtr<IConnectionPoint> missing;
  EXPECT_EQ(widget->FindConnectionPoint(IID_IDispatch, missing.put()), CONNECT_E_NOCONNECTION);
  EXPECT_FALSE(missing);
}

TEST(ControlSide, ConnectionsFollowAdviseAndUnadvise) {
  auto widget = Widget::create();
  com::ComPtr<IConnectionPoint> point;
  ASSERT_EQ(widget->FindConnectionPoint(IID_IPropertyNotifySink, point.put()), S_OK);
  auto first = RecordingSink::create();
  auto second = RecordingSink::create();
  auto wrong = RecordingSink::create(DIID_WidgetEvents);  // no IPropertyNotifySink
  DWORD a = 0, b = 0, c = 0;
  ASSERT_EQ(point->Advise(first.get(), &a), S_OK);
  ASSERT_EQ(point->Advise(second.get(), &b), S_OK);
  // Advise has to ask the sink for the point's own interface, and this one does not have it.
  EXPECT_EQ(point->Advise(wrong.get(), &c), CONNECT_E_CANNOTCONNECT);
  EXPECT_NE(a, b);

  com::ComPtr<IEnumConnections> connections;
  ASSERT_EQ(point->EnumConnections(connections.put()), S_OK);
  // Room for three, though two are connected: S_FALSE with fetched at 2 proves that the refused
  // sink left no entry.
  CONNECTDATA data[3];
  ULONG fetched = 0;
  EXPECT_EQ(connections->Next(3, data, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(data[0].dwCookie, a);
  EXPECT_EQ(data[1].dwCookie, b);
  // Each entry returned holds a reference to its sink, which the caller gives back.
  for (ULONG i = 0; i < fetched; ++i) data[i].pUnk->Release();

  EXPECT_EQ(point->Unadvise(a), S_OK);
  // A cookie is good for one disconnect; the second use finds no connection.
  EXPECT_EQ(point->Unadvise(a), CONNECT_E_NOCONNECTION);
  widget->PropertyChanged(u"Size");
  EXPECT_TRUE(first->changed.empty());
  // 7 is the number the widget gives for Size; the disconnected sink hears nothing.
  EXPECT_THAT(second->changed, ElementsAre(7));
}

TEST(ControlSide, AHeldConnectionPointKeepsTheControlAlive) {
  bool destroyed = false;
  auto widget = Widget::create(&destroyed);
  com::ComPtr<IConnectionPoint> point;
  widget->FindConnectionPoint(IID_IPropertyNotifySink, point.put());
  auto sink = RecordingSink::create();
  DWORD cookie = 0;
  point->Advise(sink.get(), &cookie);

  // Drops the test's only direct reference, leaving the connection point as the one thing that
  // holds the widget.
  widget = nullptr;
  EXPECT_FALSE(destroyed);
  // Disconnecting still works, since the point can rely on its control for as long as it is held
  // itself.
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
  point = nullptr;
  EXPECT_TRUE(destroyed);
  // Only the test's own reference is left, so neither the point nor the widget kept one.
  EXPECT_EQ(sink->references(), 1u);
}

TEST(ControlSide, AFailingSinkFailsTheNoticeWithItsStatusAndDescription) {
  auto widget = Widget::create();
  auto sink = RecordingSink::create();
  sink->fail_with = E_ACCESSDENIED;
  testing::connect_sink(widget->unknown(), sink.get());
  // The sink's failure reaches the caller of PropertyChanged as an exception that carries both its
  // status and its text.
  EXPECT_TRUE(ostrel::testing::fails_with([&] { widget->PropertyChanged(u"Other"); },
                                          E_ACCESSDENIED, u"The container refused the change"));
  // The notice did arrive, with 8 as the number for a name other than Size, before it was refused.
  EXPECT_THAT(sink->changed, ElementsAre(8));
}

TEST(ControlSide, ASinkThatDisconnectsDuringTheNoticeLeavesTheOthersNotified) {
  auto widget = Widget::create();
  com::ComPtr<IConnectionPoint> point;
  widget->FindConnectionPoint(IID_IPropertyNotifySink, point.put());
  auto leaving = RecordingSink::create();
  auto staying = RecordingSink::create();
  DWORD leaving_cookie = 0, staying_cookie = 0;
  point->Advise(leaving.get(), &leaving_cookie);
  point->Advise(staying.get(), &staying_cookie);
  // Removes the sink from the list while the notice is going round. It was connected first, so a
  // walk over the live list by position would skip the one after it. The cookie is captured by
  // reference and read when the notice comes.
  leaving->on_changed = [&](DISPID) { point->Unadvise(leaving_cookie); };

  widget->PropertyChanged(u"Size");
  widget->PropertyChanged(u"Size");

  // The first notice reaches both sinks, the second only the one that stayed.
  EXPECT_THAT(leaving->changed, ElementsAre(7));
  EXPECT_THAT(staying->changed, ElementsAre(7, 7));
}

TEST(ControlSide, TheContainersSizingIsSeenByResizeAndTheSiteDecidesTheControlsOwnSize) {
  auto widget = Widget::create();
  auto site = TestSite::create();
  widget->SetSite(site.get());

  ASSERT_EQ(widget->SetExtent(1000.0f, 200.0f), S_OK);
  // A size set by the container raises Resize at once and, as the requests checked further down
  // show, is not sent back to the site for approval.
  EXPECT_THAT(widget->events, ElementsAre("Resize 1000x200"));

  widget->SetHeight(300.0f);
  site->refuse_height = E_FAIL;
  // The site is asked before the height changes, so a refusal throws and leaves 300 in place.
  EXPECT_THROW(widget->SetHeight(100.0f), com::ComError);
  FLOAT w = 0, h = 0;
  widget->GetExtent(&w, &h);
  EXPECT_EQ(h, 300.0f);
  // The refused request is listed as well: the site did see it.
  EXPECT_THAT(site->extent_requests, ElementsAre("height 300", "height 100"));

  widget->SetSite(nullptr);
  widget->SetHeight(120.0f);  // no site, nobody to refuse
  widget->GetExtent(&w, &h);
  EXPECT_EQ(h, 120.0f);
}

TEST(ControlSide, AnImpossibleExtentIsRefusedWithoutAResize) {
  auto widget = Widget::create();
  // A negative, a NaN and an infinite size. NaN needs care because each ordered comparison with it
  // is false, so a test for "less than zero" alone would let it through.
  for (const auto& [w, h] :
       {std::pair{-1.0f, 10.0f}, std::pair{10.0f, std::nanf("")}, std::pair{INFINITY, 10.0f}})
    EXPECT_EQ(widget->SetExtent(w, h), E_INVALIDARG);
  EXPECT_TRUE(widget->events.empty());
  // Zero is the smallest size allowed, and it raises Resize like any other.
  ASSERT_EQ(widget->SetExtent(0.0f, 0.0f), S_OK);
  EXPECT_THAT(widget->events, ElementsAre("Resize 0x0"));
}

TEST(ControlSide, TheMessageBoxCarriesTheControlsCaption) {
  auto widget = Widget::create();
  auto site = TestSite::create();
  widget->SetSite(site.get());

  widget->MsgBox(u"Привет");
  site->refuse_message = E_FAIL;
  // A site that fails to show the message makes MsgBox throw rather than return quietly.
  EXPECT_THROW(widget->MsgBox(u"again"), com::ComError);

  // Both messages were recorded, the refused one included. The check stops the test here if they
  // are missing, before the list is indexed.
  ASSERT_EQ(site->messages.size(), 2u);
  EXPECT_EQ(site->messages[0].caption, u"Widget caption");
  EXPECT_EQ(site->messages[0].prompt, u"Привет");
  widget->SetSite(nullptr);
}

// Each call to the host is the host's turn: the stretch open before it ends, whatever the
// host answers.
TEST(ControlSide, EveryCallToTheHostEndsTheStretch) {
  auto widget = Widget::create();
  auto site = TestSite::create();
  widget->SetSite(site.get());
  auto sink = RecordingSink::create();
  // Without a connected sink, the change notice in the table would call nobody.
  testing::connect_sink(widget->unknown(), sink.get());
  const struct {
    const char* name;
    std::function<void()> call;
  } calls[] = {
      {"a change notice", [&] { widget->PropertyChanged(u"Size"); }},
      {"a new height", [&] { widget->SetHeight(300.0f); }},
      {"a message box", [&] { widget->MsgBox(u"text"); }},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.name);
    OstrelBeginStretch();
    // Proves that a stretch is open; otherwise the zero expected after the call would say nothing.
    ASSERT_NE(OstrelCurrentStretch(), 0u);
    call.call();
    // The call must leave no stretch open, neither the current one nor the one kept for the path.
    EXPECT_EQ(OstrelCurrentStretch(), 0u);
    EXPECT_EQ(OstrelCurrentPathStretch(), 0u);
  }
  widget->SetSite(nullptr);
}

}  // namespace
}  // namespace ostrel::forms
