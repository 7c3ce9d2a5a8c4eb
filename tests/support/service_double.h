// The recording, failing stand-in for the file-system service.
//
// It sits in front of an inner service (the real one by default, or a fake a test plugs
// in) and wraps every object it hands out, so each call on the service, its files, folders,
// drives and collections is recorded in order with its exact arguments, and any chosen call
// can be made to fail. It is registered for this process on both routes by which the control
// creates a service, and counts creations by route:
//   - the class identifier: a factory under CLSID_FileSystemObject;
//   - the ProgID: a factory under kProgIdRouteClsid, which a registry file in the test's
//     temporary folder maps "Scripting.FileSystemObject" to (OSTREL_REGISTRY points at it).
//
// Record format: a call on the service is "Name(arguments)", such as "FileExists(C:\Data)"
// or "CopyFile(C:\a.txt, D:\r\, True)"; a call on an object it handed out carries the
// object's kind, "File.put_Attributes(35)", "File.get_Attributes", "Folder.get_Files",
// "Files.get_Count", "Files.get_Item(0)", "SubFolders.get_Item(1)", "Drive.get_Path".
// Texts are UTF-8, arguments joined with ", ", booleans True or False.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/com/hresult.h"
#include "ostrel/com/ptr.h"
#include "ostrel/fs/file_system.h"
#include "temp_dir.h"

namespace ostrel::testing {

// The class identifier that the double's registry file maps the ProgID to.
// {6B3A58E2-0C41-4F7D-9B0E-2E5D7C1A9F31}
inline constexpr CLSID kProgIdRouteClsid = {
    0x6B3A58E2, 0x0C41, 0x4F7D, {0x9B, 0x0E, 0x2E, 0x5D, 0x7C, 0x1A, 0x9F, 0x31}};

enum class Route { kClassId, kProgId };

// Which calls fail, and how: CallFailure("GetFile").with_arguments("C:\\b.txt"), or
// CallFailure("File.put_Attributes").occurrence(2).status(CTL_E_PATHNOTFOUND, u"Path not found").
struct CallFailure {
  explicit CallFailure(std::string call_name) : call(std::move(call_name)) {}
  // Only calls whose arguments are exactly this text, as recorded between the parentheses.
  CallFailure& with_arguments(std::string text) {
    arguments = std::move(text);
    return *this;
  }
  // Only the k-th matching call, counting from 1 (by default every matching call fails).
  CallFailure& occurrence(int k) {
    nth = k;
    return *this;
  }
  CallFailure& status(HRESULT failure_code, std::u16string failure_description) {
    code = failure_code;
    description = std::move(failure_description);
    return *this;
  }

  std::string call;  // "GetFile", "File.put_Attributes"
  std::optional<std::string> arguments;
  int nth = 0;                            // 0: every matching call
  HRESULT code = CTL_E_PERMISSIONDENIED;  // 70
  std::u16string description = u"Permission denied";
};

struct RecordedCall {
  std::string text;  // as described above
  int service = 0;   // the service object (numbered from 1 in creation order) behind it
};

class ServiceDouble {
 public:
  using InnerFactory = std::function<com::ComPtr<fs::IFileSystem>()>;

  // The real service by default; with a factory, each new service object wraps what it
  // returns (a null result fails the creation with E_FAIL).
  explicit ServiceDouble(InnerFactory inner = {});
  ~ServiceDouble();  // revokes both factories and restores OSTREL_REGISTRY
  ServiceDouble(const ServiceDouble&) = delete;
  ServiceDouble& operator=(const ServiceDouble&) = delete;

  // Registers the factories for this process and points OSTREL_REGISTRY at a registry file
  // in `temp`. Without the ProgID route that file maps nothing, so CLSIDFromProgID fails;
  // without the class route, creation from CLSID_FileSystemObject finds no factory of ours.
  // Called once.
  void install(TempDir& temp, bool class_route = true, bool progid_route = true);

  // A service object made directly, outside both routes (counted as neither).
  com::ComPtr<fs::IFileSystem> make_service();

  // The record.
  std::vector<std::string> calls() const;
  const std::vector<RecordedCall>& call_records() const;
  size_t count(std::string_view call) const;  // recorded calls of this name
  void clear_calls();

  // Creations and releases of service objects.
  int created(Route route) const;
  int created() const;                         // both routes
  int live_services() const;                   // created and not yet released
  std::vector<std::string> lifecycle() const;  // "create 1 by ProgID", "release 1", ...

  // Failures of calls. A failing call is recorded, then fails without reaching the inner
  // service; its description is set as the thread's error info.
  void fail(CallFailure failure);
  // The k-th call (from 1) recorded after this request fails.
  void fail_call_number(int k, HRESULT code = CTL_E_PERMISSIONDENIED,
                        std::u16string description = u"Permission denied");
  void clear_failures();

  // Failures of creation on one route: the factory's CreateInstance fails with `code`
  // (S_OK: creates normally).
  void fail_creation(Route route, HRESULT code);
  // The route's factory makes an object that offers IUnknown only, no file-system interface.
  void create_without_interface(Route route, bool bare = true);

  // Runs before each call is recorded, with its text: lets a test act in the middle of a
  // member (change a property, touch the fixture).
  void before_call(std::function<void(const std::string&)> hook);

  struct State;

 private:
  std::shared_ptr<State> state_;
  DWORD class_cookie_ = 0;
  DWORD progid_cookie_ = 0;
  std::unique_ptr<ScopedEnv> registry_env_;
};

// Writes a registry file that maps `progid` to `clsid`, in the registry's text format.
void write_progid_registry(const std::string& file, std::u16string_view progid, const CLSID& clsid);

}  // namespace ostrel::testing
