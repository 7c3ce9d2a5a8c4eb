/*
 * Drives the creation of objects from shared libraries that the registry names: loading and
 * unloading, failures, ProgID lookups, changes to the registry, lookups from an ending thread, and
 * a server's own registration entry points. Tests write the class's library path with
 * register_server, ask for the object with create, and judge by the status, by probing whether the
 * library is loaded, and by the log that the test server writes on attach and detach. Loaded
 * libraries belong to the whole process, so the fixture frees unused ones as each test ends, after
 * the pointers in the test's body are gone.
 */
#include <dlfcn.h>
#include <stdio.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "expect_failure.h"
#include "ostrel/com/error.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/registry.h"
#include "registry_fixture.h"
#include "test_server.h"

using namespace ostrel::com;
using ostrel::testing::fails_with;
using registry::Value;
using ::testing::AllOf;
using ::testing::HasSubstr;

namespace {

const std::u16string kServerKey = u"CLSID\\" TEST_SERVER_CLSID_TEXT;

std::u16string wide(const std::string& text) {
  return utf8_to_utf16_lossy(text);
}

// RTLD_NOLOAD finds the library only if it is already in the process. A successful probe adds a
// reference, so it is closed at once; otherwise the probe itself would keep the library loaded.
bool is_loaded(const char* library) {
  void* handle = ::dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  if (handle) ::dlclose(handle);
  return handle != nullptr;
}

class LibraryCreation : public RegistryTest {
 protected:
  LibraryCreation() : log_(folder_ / "server.log") {}
  // A destructor's body runs before the members are destroyed, so the log variable is still set
  // while the library detaches.
  ~LibraryCreation() override { CoFreeUnusedLibraries(); }

  void register_server(const std::string& library) {
    // The empty name is the key's default value, where the runtime looks for the library's path.
    registry::set_value(kServerKey + u"\\InprocServer32", u"", Value::string(wide(library)));
  }

  HRESULT create(ComPtr<IUnknown>& object) {
    return CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_INPROC_SERVER, IID_TestServerObject,
                            object.put_void());
  }

  // Declared before log_env_, which reads it: members are initialized in the order of their
  // declaration.
  std::string log_;
  ostrel::testing::ScopedEnv log_env_{"OSTREL_TEST_SERVER_LOG", log_};
};

TEST_F(LibraryCreation, LoadsOnceAndUnloadsWhenAllowed) {
  register_server(TEST_SERVER_LIBRARY);
  ComPtr<IUnknown> first, second;
  ASSERT_EQ(create(first), S_OK);
  ASSERT_EQ(create(second), S_OK);
  EXPECT_NE(first, second);
  // Two distinct objects but one attach line: the second creation used the library already loaded.
  EXPECT_EQ(read_file(log_), "attach\n");

  // Objects alive: the library says no and stays.
  CoFreeUnusedLibraries();
  EXPECT_TRUE(is_loaded(TEST_SERVER_LIBRARY));
  // The second object is still alive, so the library must go on refusing to unload.
  first = nullptr;
  CoFreeUnusedLibraries();
  EXPECT_TRUE(is_loaded(TEST_SERVER_LIBRARY));
  // A held factory keeps it too, and so does a lock taken through it.
  {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_TestServer, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.put_void()),
              S_OK);
    // From here only the factory keeps the library in place.
    second = nullptr;
    CoFreeUnusedLibraries();
    EXPECT_TRUE(is_loaded(TEST_SERVER_LIBRARY));
    // The lock is counted in the server, not in this pointer, so it outlasts the factory's release
    // and can be undone through a factory fetched later.
    factory->LockServer(TRUE);
    factory = nullptr;
    CoFreeUnusedLibraries();
    EXPECT_TRUE(is_loaded(TEST_SERVER_LIBRARY));
    ASSERT_EQ(CoGetClassObject(CLSID_TestServer, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.put_void()),
              S_OK);
    factory->LockServer(FALSE);
  }
  // Objects, factory and lock are all gone now, so this call is the first that may unload.
  CoFreeUnusedLibraries();
  EXPECT_FALSE(is_loaded(TEST_SERVER_LIBRARY));
  EXPECT_EQ(read_file(log_), "attach\ndetach\n");

  // The next creation loads it again.
  ASSERT_EQ(create(first), S_OK);
  EXPECT_EQ(read_file(log_), "attach\ndetach\nattach\n");
}

TEST_F(LibraryCreation, ProcessFactoryWinsOverTheRegistry) {
  register_server(TEST_SERVER_LIBRARY);
  struct StandIn : IClassFactory {
    int created = 0;
    HRESULT QueryInterface(REFIID riid, void** object) override {
      *object = (riid == IID_IUnknown || riid == IID_IClassFactory) ? this : nullptr;
      return *object ? S_OK : E_NOINTERFACE;
    }
    // Fixed numbers are enough: the object lives on the stack for the whole test and no count
    // decides its end.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown*, REFIID, void** object) override {
      ++created;
      *object = nullptr;
      return E_ABORT;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
  } stand_in;
  DWORD cookie;
  ASSERT_EQ(CoRegisterClassObject(CLSID_TestServer, &stand_in, CLSCTX_INPROC_SERVER,
                                  REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  ComPtr<IUnknown> object;
  EXPECT_EQ(create(object), E_ABORT);
  EXPECT_EQ(stand_in.created, 1);
  // The registry names a working library, yet it was not even loaded.
  EXPECT_FALSE(is_loaded(TEST_SERVER_LIBRARY));
  ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
  // With the factory revoked, the same call falls through to the registry and the real library.
  EXPECT_EQ(create(object), S_OK);
}

TEST_F(LibraryCreation, LibrariesThatCannotServe) {
  // It exists and is a regular file, so unlike the first two cases it gets as far as the loader
  // and fails there.
  std::string text_file = folder_ / "notes.so";
  write_file(text_file, "this is not a library\n");
  struct Case {
    std::string library;
    HRESULT status;
    std::string problem;
  };
  // Each case gives the library as registered, the expected status and a piece of the description.
  // The loader could find libm.so.6 through its search path, but a bare name is refused before
  // that.
  const Case cases[] = {
      {folder_ / "missing.so", CO_E_DLLNOTFOUND, "cannot be found"},
      {folder_.path(), CO_E_DLLNOTFOUND, "is not a file"},
      {"libm.so.6", CO_E_DLLNOTFOUND, "not an absolute path"},
      {text_file, HRESULT_FROM_WIN32(ERROR_BAD_FORMAT), "cannot be loaded"},
      {TEST_NO_FACTORY_LIBRARY, CO_E_ERRORINDLL, "does not export DllGetClassObject"},
  };
  for (const Case& c : cases) {
    register_server(c.library);
    ComPtr<IUnknown> object;
    // The description must name both the library and the problem, so that a user can tell which
    // registration to mend.
    EXPECT_TRUE(
        fails_with(create(object), c.status, AllOf(HasSubstr(c.library), HasSubstr(c.problem))))
        << c.library;
    EXPECT_EQ(object, nullptr);
  }
  // This library has to be loaded before its missing export can be noticed, so the failure must
  // also close it again.
  EXPECT_FALSE(is_loaded(TEST_NO_FACTORY_LIBRARY));
  // The test server writes its log when it is loaded; none of these got that far.
  EXPECT_FALSE(std::filesystem::exists(log_));

  registry::delete_tree(kServerKey);
  ComPtr<IUnknown> object;
  // With the class's key gone there is no library to name, so the description carries the class
  // identifier instead.
  EXPECT_TRUE(fails_with(create(object), REGDB_E_CLASSNOTREG,
                         HasSubstr(utf16_to_utf8_lossy(TEST_SERVER_CLSID_TEXT))));

  // An unreadable registry has its own status and points to the file and line, rather than passing
  // for a class that is not registered.
  write_file(registry_file_, "garbage\n");
  EXPECT_TRUE(
      fails_with(create(object), REGDB_E_READREGDB, HasSubstr(registry_file_ + ", line 1")));
}

TEST_F(LibraryCreation, ProgrammaticIdentifiers) {
  registry::update([](registry::Hive& hive) {
    hive.set_value(u"Ostrel.Sample.1\\CLSID", u"", Value::string(TEST_SERVER_CLSID_TEXT));
    // Ostrel.Sample has no CLSID key of its own; its class is found only by following CurVer to
    // Ostrel.Sample.1.
    hive.set_value(u"Ostrel.Sample\\CurVer", u"", Value::string(u"Ostrel.Sample.1"));
    hive.set_value(u"Ostrel.Broken\\CLSID", u"", Value::string(u"{not-a-guid}"));
    hive.set_value(kServerKey + u"\\ProgID", u"", Value::string(u"Ostrel.Sample.1"));
  });
  CLSID clsid;
  // The name as written, the same in another case, and the one that goes through CurVer.
  for (const char16_t* name : {u"Ostrel.Sample.1", u"ostrel.sample.1", u"Ostrel.Sample"}) {
    ASSERT_EQ(CLSIDFromProgID(name, &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestServer);
  }
  // Text that is not a braced GUID is looked up as a ProgID.
  ASSERT_EQ(CLSIDFromString(u"Ostrel.Sample.1", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestServer);
  // The last of these is the path of a key that exists, and still must not pass for a ProgID.
  for (const char16_t* unknown : {u"Ostrel.Nothing", u"", u"CLSID\\" TEST_SERVER_CLSID_TEXT}) {
    EXPECT_EQ(CLSIDFromProgID(unknown, &clsid), CO_E_CLASSSTRING);
    // A failure clears the output, which held the test server's class from the lookup above.
    EXPECT_EQ(clsid, GUID_NULL);
  }
  // The name is found but its class text does not parse, which is told apart from an unknown name.
  EXPECT_EQ(CLSIDFromProgID(u"Ostrel.Broken", &clsid), REGDB_E_INVALIDVALUE);

  LPOLESTR progid = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_TestServer, &progid), S_OK);
  EXPECT_EQ(std::u16string_view(progid), u"Ostrel.Sample.1");
  // The string comes from the task allocator and the caller owns it.
  CoTaskMemFree(progid);
  // An interface identifier serves here as a class that nobody registered. The output must be
  // nulled, since it still holds the pointer just freed.
  EXPECT_EQ(ProgIDFromCLSID(IID_TestServerObject, &progid), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(progid, nullptr);
}

// Lookups are answered from what they read before only while the registry stays as it was:
// each change below, made between two lookups of the same name, shows in the second.
TEST_F(LibraryCreation, AnswersFollowEveryChangeOfTheRegistry) {
  // A well-formed class for which no library is ever registered, so creating it fails even where
  // its ProgID resolves.
  const std::u16string other_text = u"{11111111-2222-3333-4444-555555555555}";
  CLSID other;
  ASSERT_EQ(CLSIDFromString(other_text.c_str(), &other), S_OK);
  auto name_class = [](const std::u16string& clsid_text) {
    registry::set_value(TEST_SERVER_PROGID u"\\CLSID", u"", Value::string(clsid_text));
  };
  auto class_of_progid = [](CLSID& clsid) { return CLSIDFromProgID(TEST_SERVER_PROGID, &clsid); };
  // The two calls in one, from one read: the class the ProgID names now, or its failure.
  auto create_from_progid = [](const char16_t* progid = TEST_SERVER_PROGID) {
    ComPtr<IUnknown> made;
    const HRESULT hr = OstrelCreateInstanceFromProgID(progid, nullptr, CLSCTX_INPROC_SERVER,
                                                      IID_TestServerObject, made.put_void());
    // Checked on every call: an object comes back exactly when the status is a success.
    EXPECT_EQ(SUCCEEDED(hr), made != nullptr);
    return hr;
  };
  const std::string second_file = folder_ / "second.reg";

  name_class(TEST_SERVER_CLSID_TEXT);
  register_server(TEST_SERVER_LIBRARY);
  CLSID clsid;
  ComPtr<IUnknown> object;
  ASSERT_EQ(class_of_progid(clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestServer);
  ASSERT_EQ(create(object), S_OK);
  EXPECT_EQ(create_from_progid(), S_OK);
  EXPECT_EQ(create_from_progid(u""), CO_E_CLASSSTRING);
  EXPECT_EQ(create_from_progid(u"CLSID\\" TEST_SERVER_CLSID_TEXT), CO_E_CLASSSTRING);
  EXPECT_EQ(create_from_progid(nullptr), E_INVALIDARG);

  // A write through the runtime.
  name_class(other_text);
  register_server(TEST_NO_FACTORY_LIBRARY);
  ASSERT_EQ(class_of_progid(clsid), S_OK);
  EXPECT_EQ(clsid, other);
  // The two ways now fail differently: create goes by CLSID_TestServer, whose library has no
  // factory, while the ProgID leads to the other class.
  EXPECT_EQ(create(object), CO_E_ERRORINDLL);
  EXPECT_EQ(create_from_progid(), REGDB_E_CLASSNOTREG);  // the other class has no library

  // Another file named by the environment, and back to the first.
  {
    // The second file has not been written yet, and answers like an empty registry rather than
    // with a read error.
    const ostrel::testing::ScopedEnv second("OSTREL_REGISTRY", second_file);
    EXPECT_EQ(class_of_progid(clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(create(object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(create_from_progid(), CO_E_CLASSSTRING);
    // Writes follow the variable too, so these land in the second file and leave the first as it
    // was.
    name_class(TEST_SERVER_CLSID_TEXT);
    register_server(TEST_SERVER_LIBRARY);
    ASSERT_EQ(class_of_progid(clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestServer);
    EXPECT_EQ(create(object), S_OK);
    EXPECT_EQ(create_from_progid(), S_OK);
  }
  // The variable is back, and so are the first file's answers, not those just read from the
  // second.
  ASSERT_EQ(class_of_progid(clsid), S_OK);
  EXPECT_EQ(clsid, other);
  EXPECT_EQ(create(object), CO_E_ERRORINDLL);
  EXPECT_EQ(create_from_progid(), REGDB_E_CLASSNOTREG);

  // The file replaced by other means (as an editor does), seen within tens of milliseconds.
  const std::string replaced = second_file + ".new";
  // Written beside and renamed over the registry, so a reader meets either the whole old file or
  // the whole new one.
  write_file(replaced, read_file(second_file));
  ASSERT_EQ(::rename(replaced.c_str(), registry_file_.c_str()), 0);
  // A change from outside may take a moment to show, so the loop asks every 5 ms until the old
  // answer goes. The two-second limit turns a missed change into a failed check instead of a hang.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (class_of_progid(clsid) == S_OK && clsid == other &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // A failed lookup ends the loop as well, but leaves a cleared class that does not pass here.
  EXPECT_EQ(clsid, CLSID_TestServer);
  EXPECT_EQ(create(object), S_OK);
  EXPECT_EQ(create_from_progid(), S_OK);

  // Removed.
  registry::delete_tree(TEST_SERVER_PROGID);
  registry::delete_tree(kServerKey);
  // Deleted through the runtime itself, so the change must show at once, without polling.
  EXPECT_EQ(class_of_progid(clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(create(object), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(create_from_progid(), CO_E_CLASSSTRING);
}

// What a thread's own objects' destructors find as the thread ends, after the runtime's
// objects of that thread are gone.
struct StatusesAtThreadEnd {
  // Both statuses start as failures, so a destructor that never ran cannot look like success.
  HRESULT progid = E_FAIL;
  HRESULT creation = E_FAIL;
  CLSID clsid{};
};
// Written by the ending thread and read only after the join, which orders the two without a lock.
StatusesAtThreadEnd at_thread_end;

struct LooksUpAsItGoes {
  // Stores what it finds instead of checking it here, so that the test can compare the results
  // after the thread is gone.
  ~LooksUpAsItGoes() {
    at_thread_end.progid = CLSIDFromProgID(TEST_SERVER_PROGID, &at_thread_end.clsid);
    ComPtr<IUnknown> object;
    at_thread_end.creation = CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_TestServerObject, object.put_void());
  }
};

TEST_F(LibraryCreation, LookupsStillServeAThreadThatIsEnding) {
  registry::set_value(TEST_SERVER_PROGID u"\\CLSID", u"", Value::string(TEST_SERVER_CLSID_TEXT));
  register_server(TEST_SERVER_LIBRARY);
  std::thread([this] {
    // Made first, so destroyed last, after whatever the lookups below left with the thread.
    thread_local LooksUpAsItGoes last_words;
    (void)&last_words;
    CLSID clsid;
    ComPtr<IUnknown> object;
    EXPECT_EQ(CLSIDFromProgID(TEST_SERVER_PROGID, &clsid), S_OK);
    EXPECT_EQ(create(object), S_OK);
  }).join();
  EXPECT_EQ(at_thread_end.progid, S_OK);
  EXPECT_EQ(at_thread_end.clsid, CLSID_TestServer);
  EXPECT_EQ(at_thread_end.creation, S_OK);
}

// The module support of the runtime, seen through the test library's entry points.
TEST_F(LibraryCreation, ModuleRegistration) {
  // This handle keeps the library loaded through the whole test, whatever the runtime releases, so
  // the entry points stay callable.
  void* library = ::dlopen(TEST_SERVER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  // Fits only entry points that take no arguments and return a status; DllGetClassObject has its
  // own type below.
  auto entry = [&](const char* name) {
    return reinterpret_cast<HRESULT (*)()>(::dlsym(library, name));
  };
  auto get_class_object = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(
      ::dlsym(library, "DllGetClassObject"));
  // The server registers its resolved path, so the expected text is resolved as well. Given a null
  // buffer, realpath allocates the result, which is freed once it is copied.
  char* real = ::realpath(TEST_SERVER_LIBRARY, nullptr);
  std::u16string module_path = wide(real);
  std::free(real);

  // Values of others in a shared key survive unregistration, and so does that key.
  registry::set_value(TEST_SERVER_PROGID, u"Foreign", Value::string(u"keep"));
  ASSERT_EQ(entry("DllRegisterServer")(), S_OK);
  auto hive = registry::snapshot();
  EXPECT_EQ(hive->value(kServerKey + u"\\InprocServer32", u"")->text, module_path);
  EXPECT_EQ(hive->value(kServerKey + u"\\InprocServer32", u"ThreadingModel")->text, u"Apartment");
  EXPECT_EQ(hive->value(kServerKey, u"Flags")->number, 5u);
  EXPECT_TRUE(hive->has_key(kServerKey + u"\\Control"));
  EXPECT_EQ(hive->value(TEST_SERVER_PROGID u"\\CLSID", u"")->text, TEST_SERVER_CLSID_TEXT);

  ComPtr<IUnknown> object;
  ASSERT_EQ(CoCreateInstance(CLSID_TestServer, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             object.put_void()),
            S_OK);
  // A live object holds the library; once it is released, with no factory or lock outstanding, the
  // answer turns to S_OK.
  EXPECT_EQ(entry("DllCanUnloadNow")(), S_FALSE);
  object = nullptr;
  EXPECT_EQ(entry("DllCanUnloadNow")(), S_OK);
  ComPtr<IClassFactory> factory;
  // An interface identifier stands where the class belongs, so the library is asked for a class it
  // does not serve.
  EXPECT_EQ(get_class_object(IID_TestServerObject, IID_IClassFactory, factory.put_void()),
            CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(get_class_object(CLSID_TestServer, IID_IClassFactory, factory.put_void()), S_OK);
  // The factory is passed only as some non-null outer object, which is enough to be refused.
  EXPECT_EQ(factory->CreateInstance(factory.get(), IID_IUnknown, object.put_void()),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, object.put_void()), E_NOINTERFACE);
  // Released while the library is still open, because the factory's code lives in it.
  factory = nullptr;

  ASSERT_EQ(entry("DllUnregisterServer")(), S_OK);
  hive = registry::snapshot();
  EXPECT_FALSE(hive->has_key(kServerKey));
  EXPECT_TRUE(hive->has_key(u"CLSID"));  // not listed, so not removed
  EXPECT_FALSE(hive->has_key(TEST_SERVER_PROGID u"\\CLSID"));
  EXPECT_EQ(hive->value(TEST_SERVER_PROGID, u"Foreign")->text, u"keep");
  // The shared key stays for the foreign value alone, with no default value left in it.
  EXPECT_FALSE(hive->value(TEST_SERVER_PROGID, u"").has_value());

  // A registry that cannot be written makes registration fail with its status.
  write_file(folder_ / "file", "x");
  // The path treats a regular file as a folder, so the write fails even for a user whom permission
  // bits would not stop.
  std::string unwritable = (folder_ / "file") + "/registry.reg";
  // Set last, since every later use of the registry in this test goes to the unwritable path.
  const ostrel::testing::ScopedEnv unwritable_registry("OSTREL_REGISTRY", unwritable);
  EXPECT_TRUE(
      fails_with(entry("DllRegisterServer")(), REGDB_E_WRITEREGDB, HasSubstr(folder_ / "file")));
  ::dlclose(library);
}

}  // namespace
