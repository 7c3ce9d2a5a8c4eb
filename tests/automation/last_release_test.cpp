// A host may release its last reference to the control from its own code that runs inside a
// call: a handler at the tree clear's pump, its message box, its answer to an extent request,
// its property bag. The call still finishes on a live control, and the control goes once the
// call has returned. (A use of the freed control would stop the sanitizer build.)
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "automation/module.h"
#include "ostrel/com/bstr.h"
#include "ostrel/com/single_interface.h"
#include "ostrel/forms/container.h"
#include "ostrel/quorvane/identifiers.h"
#include "ostrel/quorvane/quorvane.h"
#include "pump_hook.h"
#include "service_double.h"
#include "temp_dir.h"

namespace ostrel::testing {
namespace {

constexpr DISPID kDelFolder = 0x60030023;

// The host's site: each call runs the host's handler first.
class HostSite final : public com::SingleInterfaceObject<IOstrelSite> {
 public:
  explicit HostSite(std::function<void()>& handler) : handler_(handler) {}
  HRESULT ShowMessage(BSTR, BSTR) override { return run(); }
  HRESULT SetControlHeight(FLOAT) override { return run(); }
  HRESULT SetControlWidth(FLOAT) override { return run(); }

 private:
  HRESULT run() {
    if (handler_) handler_();
    return S_OK;
  }
  std::function<void()>& handler_;
};

// The host's property bag, empty: each read and write runs the host's handler first.
class HostBag final : public com::SingleInterfaceObject<IPropertyBag> {
 public:
  explicit HostBag(std::function<void()>& handler) : handler_(handler) {}
  HRESULT Read(LPCOLESTR, VARIANT*, IErrorLog*) override {
    if (handler_) handler_();
    return E_INVALIDARG;  // nothing under this key: the default applies
  }
  HRESULT Write(LPCOLESTR, VARIANT*) override {
    if (handler_) handler_();
    return S_OK;
  }

 private:
  std::function<void()>& handler_;
};

class LastRelease;

// One call inside which the host gets in, and what the finished call has done.
struct Case {
  const char* name;
  void (*arrange)(LastRelease&);  // the fixture, and where the host's handler runs
  HRESULT (*call)(LastRelease&);
  void (*check)(LastRelease&);
};

class LastRelease : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    service.install(temp);  // the real service behind the recording double
    com::ComPtr<IClassFactory> factory;
    ASSERT_EQ(OstrelModuleGetClassObject(&automation::quorvane_module(), CLSID_Quorvane,
                                         IID_IClassFactory, factory.put_void()),
              S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID__Quorvane, host.put_void()), S_OK);
    factory = nullptr;
    ASSERT_EQ(live_objects(), 1);
    ASSERT_EQ(as<IOstrelControl>()->SetSite(site.get()), S_OK);
  }

 public:
  static long live_objects() { return automation::quorvane_module().locks.load(); }

  // The control's interface `I`, without a reference beyond the host's own.
  template <class I>
  I* as() {
    I* raw = nullptr;
    EXPECT_EQ(host->QueryInterface(I::iid, reinterpret_cast<void**>(&raw)), S_OK);
    if (raw) raw->Release();
    return raw;
  }

  void put(HRESULT (_Quorvane::*property)(BSTR), const std::string& text) {
    ASSERT_EQ(((*host).*property)(com::Bstr::from_utf8(text).get()), S_OK);
  }

  // The host's handler: lets go of the host's only reference and sees whether the control is
  // still there right after.
  void release_host() {
    if (!host) return;
    host = nullptr;
    alive_after_release = live_objects() == 1;
  }
  void release_at_each_call() {
    handler = [this] { release_host(); };
  }
  // A small tree at t, the control's FolderName, and the host's handler at every pump.
  void tree_released_at_pump() {
    temp.file("t/f1", "x");
    temp.file("t/s/f2", "x");
    put(&_Quorvane::put_FolderName, temp.at("t"));
    pump = std::make_unique<PumpHook>([this] { release_host(); });
  }

  TempDir temp;
  ServiceDouble service;
  std::function<void()> handler;
  com::ComPtr<HostSite> site = com::ComPtr<HostSite>::adopt(new HostSite(handler));
  com::ComPtr<HostBag> bag = com::ComPtr<HostBag>::adopt(new HostBag(handler));
  std::unique_ptr<PumpHook> pump;
  com::ComPtr<_Quorvane> host;
  bool alive_after_release = false;
};

TEST_P(LastRelease, TheCallFinishesAndTheControlGoesAfterIt) {
  GetParam().arrange(*this);

  EXPECT_EQ(GetParam().call(*this), S_OK);

  pump = nullptr;
  EXPECT_FALSE(host);
  EXPECT_TRUE(alive_after_release);
  EXPECT_EQ(live_objects(), 0);
  GetParam().check(*this);
}

void nothing_more(LastRelease&) {}

const Case kCases[] = {
    {"DelFolderLateBoundAtThePumpOfItsClear", [](LastRelease& t) { t.tree_released_at_pump(); },
     [](LastRelease& t) {
       DISPPARAMS none{nullptr, nullptr, 0, 0};
       return t.as<IDispatch>()->Invoke(kDelFolder, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr,
                                        nullptr, nullptr);
     },
     [](LastRelease& t) {
       EXPECT_FALSE(t.temp.exists("t/f1"));
       EXPECT_FALSE(t.temp.exists("t/s"));
     }},
    {"FolderMoveAtThePumpOfTheClearAfterItsCopy",
     [](LastRelease& t) {
       t.tree_released_at_pump();
       t.put(&_Quorvane::put_FolderMoveReceiver, t.temp.folder("r"));
     },
     [](LastRelease& t) { return t.as<_Quorvane>()->FolderMove(); },
     [](LastRelease& t) {
       EXPECT_EQ(t.temp.read("r/t/s/f2"), "x");
       EXPECT_FALSE(t.temp.exists("t/s"));
     }},
    // With FolderName empty, a failing existence test leads ShowSizeFolder into its open,
    // which shows its message box.
    {"ShowSizeFolderInTheMessageBoxOfItsOpen",
     [](LastRelease& t) {
       t.service.fail(CallFailure("FolderExists"));
       t.release_at_each_call();
     },
     [](LastRelease& t) {
       VARIANT result;
       VariantInit(&result);
       return t.as<_Quorvane>()->ShowSizeFolder(&result);
     },
     nothing_more},
    {"SetExtentInTheSitesAnswerToItsResize", [](LastRelease& t) { t.release_at_each_call(); },
     [](LastRelease& t) { return t.as<IOstrelControl>()->SetExtent(1000, 1000); }, nothing_more},
    {"LoadInTheBagsRead", [](LastRelease& t) { t.release_at_each_call(); },
     [](LastRelease& t) { return t.as<IPersistPropertyBag>()->Load(t.bag.get(), nullptr); },
     nothing_more},
    {"SaveInTheBagsWrite", [](LastRelease& t) { t.release_at_each_call(); },
     [](LastRelease& t) { return t.as<IPersistPropertyBag>()->Save(t.bag.get(), TRUE, TRUE); },
     nothing_more},
};

INSTANTIATE_TEST_SUITE_P(HostCode, LastRelease, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace ostrel::testing
