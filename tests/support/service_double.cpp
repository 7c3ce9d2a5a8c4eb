/*
 * Puts a recording layer between the code under test and a file-system service. Clients reach it
 * through class factories registered by install, or directly through make_service; both end in
 * make_object, which wraps an inner service. A call on a wrapper goes to State::record, which runs
 * the test's hook, notes the call and applies the failure rules, and only a call let through
 * reaches the inner object. Objects that come back are wrapped too, so calls on files, folders,
 * drives and collections are seen as well. The double, its factories and its wrappers share one
 * State, so a wrapper that outlives the double can still record.
 */
#include "service_double.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "ostrel/com/bstr.h"
#include "ostrel/com/error.h"
#include "ostrel/com/single_interface.h"
#if defined(OSTREL_TEST_SUPPORT_REAL_SERVICE)
#include "ostrel/scripting/file_system_object.h"
#endif

namespace ostrel::testing {

using com::ComPtr;

namespace {

constexpr std::u16string_view kSource = u"ServiceDouble";

std::string text_of(BSTR b) {
  return com::utf16_to_utf8_lossy(std::u16string_view(b ? b : u"", SysStringLen(b)));
}
std::string text_of(VARIANT_BOOL b) {
  // Any nonzero value reads as "True", including VARIANT_TRUE, which is -1. This overload keeps
  // flags from being shown as numbers in the call text.
  return b ? "True" : "False";
}
std::string text_of(LONG n) {
  return std::to_string(n);
}

std::string route_name(Route route) {
  return route == Route::kClassId ? "class identifier" : "ProgID";
}

}  // namespace

// The two-element arrays are indexed by the integer value of Route, so its values must stay 0 and
// 1.
struct ServiceDouble::State {
  InnerFactory inner;
  std::vector<RecordedCall> calls;
  struct NameRule {
    CallFailure failure;
    // Counts the calls that matched both name and arguments, for comparison with nth.
    int seen = 0;
  };
  struct NumberRule {
    // Calls left until the rule fires: 1 means the next call. The rule is dropped once it has
    // fired.
    int remaining;
    HRESULT code;
    std::u16string description;
  };
  std::vector<NameRule> name_rules;
  std::vector<NumberRule> number_rules;
  int created[2] = {0, 0};
  int live = 0;
  // Numbers run across both routes and directly made services, so a number identifies one object
  // within this double.
  int next_service = 1;
  std::vector<std::string> lifecycle;
  HRESULT creation_failure[2] = {S_OK, S_OK};
  bool bare[2] = {false, false};
  std::function<void(const std::string&)> before;

  // Records one call; returns S_OK to let it through, or the failure it is to report (with
  // the error info set).
  HRESULT record(int service, std::string_view name, const std::string& arguments,
                 bool has_arguments) {
    std::string text(name);
    if (has_arguments) text += "(" + arguments + ")";
    // The hook runs before the call is noted and before the rules are examined. It can therefore
    // add a failure that hits this very call, and any service calls it makes itself are listed
    // ahead of this one. Such calls come through here again and run the hook again, so a hook that
    // calls the service must stop its own recursion.
    if (before) {
      auto hook = before;  // the hook may replace itself
      hook(text);
    }
    // Noted before the rules decide, so calls that the double fails are in the list too.
    calls.push_back({text, service});
    const NumberRule* numbered = nullptr;
    // There is no early exit, because each rule has to count this call. With rules for calls 1 and
    // 3 added together, the first call takes them to 0 and 2, and the third call fires the second
    // rule. If several reach zero at once, the last one added wins.
    for (auto& rule : number_rules)
      if (--rule.remaining == 0) numbered = &rule;
    if (numbered) {
      // Code and description are copied out first because the erase below removes the rule that
      // numbered points to.
      const HRESULT code = numbered->code;
      const std::u16string description = numbered->description;
      std::erase_if(number_rules, [](const NumberRule& r) { return r.remaining <= 0; });
      return com::set_error_info(code, description, kSource);
    }
    std::erase_if(number_rules, [](const NumberRule& r) { return r.remaining <= 0; });
    // Reached only when no numbered rule fired, so a call failed by number does not advance the
    // seen counts here.
    for (auto& rule : name_rules) {
      // The name carries the kind prefix but no arguments, for example "File.get_Path" or
      // "GetFile".
      if (rule.failure.call != name) continue;
      // Arguments are compared as the joined text shown in the record, such as "C:\a, C:\b, True".
      // A rule without arguments matches whatever they are.
      if (rule.failure.arguments && *rule.failure.arguments != arguments) continue;
      ++rule.seen;
      // An nth of 0 fails each matching call, while 2 fails the second match alone. A rule that
      // matches without firing lets the later rules have their turn; one that fires returns at
      // once, and later rules do not count the call.
      if (rule.failure.nth == 0 || rule.failure.nth == rule.seen)
        return com::set_error_info(rule.failure.code, rule.failure.description, kSource);
    }
    return S_OK;
  }

  ComPtr<fs::IFileSystem> make_inner() {
    // A factory given by the test has the final word: if it returns null there is no fall back to
    // the built-in service, and make_object reports the failure.
    if (inner) return inner();
#if defined(OSTREL_TEST_SUPPORT_REAL_SERVICE)
    ComPtr<fs::IFileSystem> real;
    if (SUCCEEDED(scripting::CreateFileSystem(fs::IFileSystem::iid, real.put_void()))) return real;
#endif
    return nullptr;
  }
};

namespace {

using State = ServiceDouble::State;

// What every wrapper shares: its own count, the double's state, the wrapped object.
template <class Interface>
class Wrapper : public com::SingleInterfaceObject<Interface> {
 public:
  // The kind pointer is stored as it is, so it must outlive the wrapper; the callers here pass
  // string literals.
  Wrapper(std::shared_ptr<State> state, int service, ComPtr<Interface> inner, const char* kind)
      : state_(std::move(state)), service_(service), inner_(std::move(inner)), kind_(kind) {}

 protected:
  // has_arguments is separate from the text because an argument may be empty: FileExists on an
  // empty path is recorded as "FileExists()", whereas a getter is recorded as "File.get_Path" with
  // no parentheses.
  HRESULT record(const char* method, const std::string& arguments = {},
                 bool has_arguments = false) {
    std::string name = kind_ ? std::string(kind_) + "." + method : std::string(method);
    return state_->record(service_, name, arguments, has_arguments);
  }
  // Records the call and, unless the double fails it, makes it on the wrapped object.
  template <class Method, class... Args>
  HRESULT pass(const char* method, Method call, Args... args) {
    // When the double fails the call, the inner object is not called and the out parameters are
    // left as the caller had them.
    if (HRESULT hr = record(method); FAILED(hr)) return hr;
    return (inner_.get()->*call)(args...);
  }
  // The same for a call whose arguments the record shows.
  template <class Method, class... Args>
  HRESULT pass_showing(const char* method, const std::string& arguments, Method call,
                       Args... args) {
    if (HRESULT hr = record(method, arguments, true); FAILED(hr)) return hr;
    return (inner_.get()->*call)(args...);
  }
  std::shared_ptr<State> state_;
  int service_;
  ComPtr<Interface> inner_;
  const char* kind_;  // null for the service object itself
};

class DriveWrapper;
class FileWrapper;
class FolderWrapper;
class FileCollectionWrapper;
class FolderCollectionWrapper;

// Maps an interface to the class that wraps it, so that wrapped() can choose the wrapper from the
// type of the out pointer. An interface returned by a new method needs a specialisation here.
template <class Out>
struct WrapperOf;

class DriveWrapper final : public Wrapper<fs::IDrive> {
 public:
  using Wrapper::Wrapper;
  HRESULT get_Path(BSTR* path) override { return pass("get_Path", &fs::IDrive::get_Path, path); }
};

class FileWrapper final : public Wrapper<fs::IFile> {
 public:
  using Wrapper::Wrapper;
  HRESULT get_Path(BSTR* path) override { return pass("get_Path", &fs::IFile::get_Path, path); }
  // Defined further down, because the body needs wrapped() and the WrapperOf specialisations,
  // which need the wrapper classes to be complete.
  HRESULT get_Drive(fs::IDrive** drive) override;
  HRESULT get_Attributes(LONG* attributes) override {
    return pass("get_Attributes", &fs::IFile::get_Attributes, attributes);
  }
  HRESULT put_Attributes(LONG attributes) override {
    return pass_showing("put_Attributes", text_of(attributes), &fs::IFile::put_Attributes,
                        attributes);
  }
  HRESULT get_DateCreated(DATE* date) override {
    return pass("get_DateCreated", &fs::IFile::get_DateCreated, date);
  }
  HRESULT get_DateLastModified(DATE* date) override {
    return pass("get_DateLastModified", &fs::IFile::get_DateLastModified, date);
  }
  HRESULT get_DateLastAccessed(DATE* date) override {
    return pass("get_DateLastAccessed", &fs::IFile::get_DateLastAccessed, date);
  }
  HRESULT get_Size(VARIANT* size) override { return pass("get_Size", &fs::IFile::get_Size, size); }
  HRESULT get_Type(BSTR* type) override { return pass("get_Type", &fs::IFile::get_Type, type); }
};

class FolderWrapper final : public Wrapper<fs::IFolder> {
 public:
  using Wrapper::Wrapper;
  HRESULT get_Path(BSTR* path) override { return pass("get_Path", &fs::IFolder::get_Path, path); }
  HRESULT get_Drive(fs::IDrive** drive) override;
  HRESULT get_Attributes(LONG* attributes) override {
    return pass("get_Attributes", &fs::IFolder::get_Attributes, attributes);
  }
  HRESULT get_DateCreated(DATE* date) override {
    return pass("get_DateCreated", &fs::IFolder::get_DateCreated, date);
  }
  HRESULT get_DateLastAccessed(DATE* date) override {
    return pass("get_DateLastAccessed", &fs::IFolder::get_DateLastAccessed, date);
  }
  HRESULT get_Type(BSTR* type) override { return pass("get_Type", &fs::IFolder::get_Type, type); }
  HRESULT get_IsRootFolder(VARIANT_BOOL* root) override {
    return pass("get_IsRootFolder", &fs::IFolder::get_IsRootFolder, root);
  }
  HRESULT get_Size(VARIANT* size) override {
    return pass("get_Size", &fs::IFolder::get_Size, size);
  }
  HRESULT get_SubFolders(fs::IFolderCollection** folders) override;
  HRESULT get_Files(fs::IFileCollection** files) override;
};

class FileCollectionWrapper final : public Wrapper<fs::IFileCollection> {
 public:
  using Wrapper::Wrapper;
  HRESULT get_Count(LONG* count) override {
    return pass("get_Count", &fs::IFileCollection::get_Count, count);
  }
  HRESULT get_Item(LONG index, fs::IFile** file) override;
};

class FolderCollectionWrapper final : public Wrapper<fs::IFolderCollection> {
 public:
  using Wrapper::Wrapper;
  HRESULT get_Count(LONG* count) override {
    return pass("get_Count", &fs::IFolderCollection::get_Count, count);
  }
  HRESULT get_Item(LONG index, fs::IFolder** folder) override;
};

template <>
struct WrapperOf<fs::IDrive> {
  using type = DriveWrapper;
};
template <>
struct WrapperOf<fs::IFile> {
  using type = FileWrapper;
};
template <>
struct WrapperOf<fs::IFolder> {
  using type = FolderWrapper;
};
template <>
struct WrapperOf<fs::IFileCollection> {
  using type = FileCollectionWrapper;
};
template <>
struct WrapperOf<fs::IFolderCollection> {
  using type = FolderCollectionWrapper;
};

// Calls `get` on the inner object for an out object, and hands out the wrapped result.
template <class Out, class Get>
HRESULT wrapped(const std::shared_ptr<State>& state, int service, const char* kind, Out** out,
                Get&& get) {
  // Callers record before coming here, so a call with a null out pointer is still listed although
  // it does not reach the inner object.
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<Out> inner;
  const HRESULT hr = get(inner.put());
  if (FAILED(hr)) return hr;
  // The wrapper keeps the service number of the object it came from, so later calls on it are
  // credited to the same service. If the inner call succeeds without giving an object, the caller
  // gets null and the same status.
  if (inner) *out = new typename WrapperOf<Out>::type(state, service, std::move(inner), kind);
  return hr;
}

// Calls on the result are recorded under the "Drive" kind, whether the drive came from a file or
// from a folder.
HRESULT FileWrapper::get_Drive(fs::IDrive** drive) {
  if (HRESULT hr = record("get_Drive"); FAILED(hr)) return hr;
  return wrapped(state_, service_, "Drive", drive,
                 [&](fs::IDrive** d) { return inner_->get_Drive(d); });
}

HRESULT FolderWrapper::get_Drive(fs::IDrive** drive) {
  if (HRESULT hr = record("get_Drive"); FAILED(hr)) return hr;
  return wrapped(state_, service_, "Drive", drive,
                 [&](fs::IDrive** d) { return inner_->get_Drive(d); });
}

// The collection takes the property's name as its kind, so its calls read "SubFolders.get_Count"
// or "SubFolders.get_Item(1)" and can't be confused with those on "Files".
HRESULT FolderWrapper::get_SubFolders(fs::IFolderCollection** folders) {
  if (HRESULT hr = record("get_SubFolders"); FAILED(hr)) return hr;
  return wrapped(state_, service_, "SubFolders", folders,
                 [&](fs::IFolderCollection** c) { return inner_->get_SubFolders(c); });
}

HRESULT FolderWrapper::get_Files(fs::IFileCollection** files) {
  if (HRESULT hr = record("get_Files"); FAILED(hr)) return hr;
  return wrapped(state_, service_, "Files", files,
                 [&](fs::IFileCollection** c) { return inner_->get_Files(c); });
}

// Items get the same "File" kind as results of GetFile, so a rule for "File.get_Path" matches
// files reached either way. The index is recorded and passed on unchanged.
HRESULT FileCollectionWrapper::get_Item(LONG index, fs::IFile** file) {
  if (HRESULT hr = record("get_Item", text_of(index), true); FAILED(hr)) return hr;
  return wrapped(state_, service_, "File", file,
                 [&](fs::IFile** f) { return inner_->get_Item(index, f); });
}

HRESULT FolderCollectionWrapper::get_Item(LONG index, fs::IFolder** folder) {
  if (HRESULT hr = record("get_Item", text_of(index), true); FAILED(hr)) return hr;
  return wrapped(state_, service_, "Folder", folder,
                 [&](fs::IFolder** f) { return inner_->get_Item(index, f); });
}

class ServiceWrapper final : public Wrapper<fs::IFileSystem> {
 public:
  ServiceWrapper(std::shared_ptr<State> state, int service, ComPtr<fs::IFileSystem> inner)
      : Wrapper(std::move(state), service, std::move(inner), nullptr) {
    // Uses the member because the parameter has been moved from. Only service objects are counted
    // as live; the file, folder, drive and collection wrappers are not.
    ++state_->live;
  }
  ~ServiceWrapper() override {
    --state_->live;
    // Pairs with the "create" entry that make_object wrote under the same number.
    state_->lifecycle.push_back("release " + std::to_string(service_));
  }

  HRESULT FileExists(BSTR path, VARIANT_BOOL* exists) override {
    return pass_showing("FileExists", text_of(path), &fs::IFileSystem::FileExists, path, exists);
  }
  HRESULT FolderExists(BSTR path, VARIANT_BOOL* exists) override {
    return pass_showing("FolderExists", text_of(path), &fs::IFileSystem::FolderExists, path,
                        exists);
  }
  HRESULT GetFile(BSTR path, fs::IFile** file) override {
    // Recorded with its argument and then wrapped, instead of using pass_showing, because the
    // result must be replaced by a wrapper before the caller sees it.
    if (HRESULT hr = record("GetFile", text_of(path), true); FAILED(hr)) return hr;
    return wrapped(state_, service_, "File", file,
                   [&](fs::IFile** f) { return inner_->GetFile(path, f); });
  }
  HRESULT GetFolder(BSTR path, fs::IFolder** folder) override {
    if (HRESULT hr = record("GetFolder", text_of(path), true); FAILED(hr)) return hr;
    return wrapped(state_, service_, "Folder", folder,
                   [&](fs::IFolder** f) { return inner_->GetFolder(path, f); });
  }
  HRESULT GetFileName(BSTR path, BSTR* name) override {
    return pass_showing("GetFileName", text_of(path), &fs::IFileSystem::GetFileName, path, name);
  }
  HRESULT DeleteFile(BSTR path, VARIANT_BOOL force) override {
    // The record lists the arguments in call order, for example "DeleteFile(C:\a.txt, True)".
    // Failure rules compare against the same text.
    return pass_showing("DeleteFile", text_of(path) + ", " + text_of(force),
                        &fs::IFileSystem::DeleteFile, path, force);
  }
  HRESULT DeleteFolder(BSTR path, VARIANT_BOOL force) override {
    return pass_showing("DeleteFolder", text_of(path) + ", " + text_of(force),
                        &fs::IFileSystem::DeleteFolder, path, force);
  }
  HRESULT CopyFile(BSTR source, BSTR destination, VARIANT_BOOL overwrite) override {
    // Recorded as source, destination, overwrite, for example "CopyFile(C:\a, C:\b, False)".
    return pass_showing("CopyFile",
                        text_of(source) + ", " + text_of(destination) + ", " + text_of(overwrite),
                        &fs::IFileSystem::CopyFile, source, destination, overwrite);
  }
  HRESULT CopyFolder(BSTR source, BSTR destination, VARIANT_BOOL overwrite) override {
    return pass_showing("CopyFolder",
                        text_of(source) + ", " + text_of(destination) + ", " + text_of(overwrite),
                        &fs::IFileSystem::CopyFolder, source, destination, overwrite);
  }
};

// An object that a factory makes when told to leave out the file-system interface.
class BareObject final : public com::SingleInterfaceObject<IUnknown> {
 public:
  BareObject(std::shared_ptr<State> state, int service)
      : state_(std::move(state)), service_(service) {
    // Counted and logged like a full service, so the live count and the lifecycle list stay
    // balanced for these objects too.
    ++state_->live;
  }

 private:
  ~BareObject() override {
    --state_->live;
    state_->lifecycle.push_back("release " + std::to_string(service_));
  }
  std::shared_ptr<State> state_;
  int service_;
};

// Makes a new service object; `route` null for one made directly.
HRESULT make_object(const std::shared_ptr<State>& state, const Route* route, IUnknown** out) {
  *out = nullptr;
  // The 0 for a direct request is a placeholder: the arrays are read only after route has been
  // checked.
  const int index = route ? static_cast<int>(*route) : 0;
  // Tested first, so a refused creation uses up no number, adds no lifecycle entry and takes
  // precedence over the bare setting.
  if (route && FAILED(state->creation_failure[index]))
    return com::set_error_info(state->creation_failure[index], u"The service cannot be created",
                               kSource);
  const int id = state->next_service;
  const std::string how = route ? "by " + route_name(*route) : "directly";
  if (route && state->bare[index]) {
    ++state->next_service;
    ++state->created[index];
    state->lifecycle.push_back("create " + std::to_string(id) + " " + how +
                               " without the file-system interface");
    *out = new BareObject(state, id);
    return S_OK;
  }
  // The inner service is made before the counters move, so a failure here leaves the numbering and
  // the lifecycle list as they were.
  ComPtr<fs::IFileSystem> inner = state->make_inner();
  if (!inner) return com::set_error_info(E_FAIL, u"No inner service to wrap", kSource);
  ++state->next_service;
  // Directly made services take a number but are left out of the created counts.
  if (route) ++state->created[index];
  state->lifecycle.push_back("create " + std::to_string(id) + " " + how);
  *out = static_cast<fs::IFileSystem*>(new ServiceWrapper(state, id, std::move(inner)));
  return S_OK;
}

class RouteFactory final : public com::SingleInterfaceObject<IClassFactory> {
 public:
  RouteFactory(std::shared_ptr<State> state, Route route)
      : state_(std::move(state)), route_(route) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    IUnknown* made = nullptr;
    // make_object returns the object with one reference, held in made until the Release below.
    if (HRESULT hr = make_object(state_, &route_, &made); FAILED(hr)) return hr;
    const HRESULT hr = made->QueryInterface(riid, object);
    // A successful QueryInterface has added the caller's own reference, so this drops just the
    // creating one. If the interface was refused, this is the last reference and the object goes
    // away, leaving a "release" entry after its "create".
    made->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  ~RouteFactory() override = default;
  std::shared_ptr<State> state_;
  Route route_;
};

std::string guid_text(const CLSID& g) {
  // The text takes 38 characters: 32 hex digits, four hyphens and two braces. With the terminator
  // that is 39 bytes.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

}  // namespace

ServiceDouble::ServiceDouble(InnerFactory inner) : state_(std::make_shared<State>()) {
  state_->inner = std::move(inner);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

ServiceDouble::~ServiceDouble() {
  // The factories are revoked while COM is still initialised on this thread. A zero cookie means
  // that route was not registered.
  if (class_cookie_) CoRevokeClassObject(class_cookie_);
  if (progid_cookie_) CoRevokeClassObject(progid_cookie_);
  registry_env_.reset();
  CoUninitialize();
}

void ServiceDouble::install(TempDir& temp, bool class_route, bool progid_route) {
  // registry_env_ doubles as the mark that install has run.
  if (registry_env_) throw std::logic_error("ServiceDouble::install is called once");
  const std::string registry = temp.at("registry.reg");
  // The file is written even with the ProgID route off; the empty name then leaves just the
  // header, so the file defines no ProgID.
  if (progid_route)
    write_progid_registry(registry, kFileSystemProgID, kProgIdRouteClsid);
  else
    write_progid_registry(registry, {}, kProgIdRouteClsid);
  registry_env_ = std::make_unique<ScopedEnv>("OSTREL_REGISTRY", registry);
  if (class_route) {
    ComPtr<IClassFactory> factory =
        ComPtr<IClassFactory>::adopt(new RouteFactory(state_, Route::kClassId));
    com::check(CoRegisterClassObject(CLSID_FileSystemObject, factory.get(), CLSCTX_INPROC_SERVER,
                                     REGCLS_MULTIPLEUSE, &class_cookie_));
  }
  // The ProgID leads to a class identifier of its own, not to CLSID_FileSystemObject. That is how
  // the double can tell which route a client took.
  if (progid_route) {
    ComPtr<IClassFactory> factory =
        ComPtr<IClassFactory>::adopt(new RouteFactory(state_, Route::kProgId));
    com::check(CoRegisterClassObject(kProgIdRouteClsid, factory.get(), CLSCTX_INPROC_SERVER,
                                     REGCLS_MULTIPLEUSE, &progid_cookie_));
  }
}

ComPtr<fs::IFileSystem> ServiceDouble::make_service() {
  IUnknown* made = nullptr;
  com::check(make_object(state_, nullptr, &made));
  // The cast is sound because a null route skips the bare branch in make_object, so the object
  // made is a ServiceWrapper. adopt takes over the reference it came with.
  return ComPtr<fs::IFileSystem>::adopt(static_cast<fs::IFileSystem*>(made));
}

std::vector<std::string> ServiceDouble::calls() const {
  std::vector<std::string> result;
  result.reserve(state_->calls.size());
  for (const auto& c : state_->calls) result.push_back(c.text);
  return result;
}

const std::vector<RecordedCall>& ServiceDouble::call_records() const {
  // Refers to the live list: a later call or clear_calls can invalidate references to its
  // elements, whereas calls() returns a copy.
  return state_->calls;
}

size_t ServiceDouble::count(std::string_view call) const {
  size_t n = 0;
  for (const auto& c : state_->calls) {
    const std::string_view text(c.text);
    // Matches either the full recorded text or a bare name followed by its arguments. Requiring
    // "(" next means "GetFile" counts "GetFile(C:\a)" but not "GetFileName(C:\a)". The size test
    // comes first so that the index stays in range.
    if (text == call || (text.size() > call.size() && text.substr(0, call.size()) == call &&
                         text[call.size()] == '('))
      ++n;
  }
  return n;
}

void ServiceDouble::clear_calls() {
  // Failure rules keep their progress, so a rule waiting for its third match still remembers the
  // first two.
  state_->calls.clear();
}

int ServiceDouble::created(Route route) const {
  return state_->created[static_cast<int>(route)];
}

int ServiceDouble::created() const {
  return state_->created[0] + state_->created[1];
}

int ServiceDouble::live_services() const {
  return state_->live;
}

std::vector<std::string> ServiceDouble::lifecycle() const {
  return state_->lifecycle;
}

void ServiceDouble::fail(CallFailure failure) {
  // Rules are tried in the order they were added, and matches are counted from now on.
  state_->name_rules.push_back({std::move(failure), 0});
}

void ServiceDouble::fail_call_number(int k, HRESULT code, std::u16string description) {
  // Counting starts when the rule is added, so 1 is the next call whatever has been recorded
  // before.
  if (k < 1) throw std::invalid_argument("calls count from 1");
  state_->number_rules.push_back({k, code, std::move(description)});
}

void ServiceDouble::clear_failures() {
  // Creation failures and the bare setting stay in force; those are reset through their own
  // setters.
  state_->name_rules.clear();
  state_->number_rules.clear();
}

void ServiceDouble::fail_creation(Route route, HRESULT code) {
  // Passing S_OK lets the route create services again.
  state_->creation_failure[static_cast<int>(route)] = code;
}

void ServiceDouble::create_without_interface(Route route, bool bare) {
  state_->bare[static_cast<int>(route)] = bare;
}

void ServiceDouble::before_call(std::function<void(const std::string&)> hook) {
  // An empty function removes the hook.
  state_->before = std::move(hook);
}

void write_progid_registry(const std::string& file, std::u16string_view progid,
                           const CLSID& clsid) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  // The file is in registry export form with CRLF line ends, where "@" stands for a key's default
  // value.
  out << "Windows Registry Editor Version 5.00\r\n\r\n";
  if (!progid.empty()) {
    const std::string name = com::utf16_to_utf8_lossy(progid);
    out << "[HKEY_CLASSES_ROOT\\" << name << "]\r\n@=\"" << name << "\"\r\n\r\n";
    // The CLSID subkey is what ties the ProgID to a class. The name is written without escaping,
    // so it must not contain quotes or brackets.
    out << "[HKEY_CLASSES_ROOT\\" << name << "\\CLSID]\r\n@=\"" << guid_text(clsid) << "\"\r\n\r\n";
  }
  // A failed open also ends here, since writing to the stream does not clear its error state.
  if (!out) throw std::runtime_error("cannot write the registry file " + file);
}

}  // namespace ostrel::testing
