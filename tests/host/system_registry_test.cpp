// The machine's registry as the host uses it: `register --system` writes a drop-in that a
// user with no registry of their own reads, `unregister` of its classes is refused with the
// file named, and the hints say where both registries are.
#include <unistd.h>

#include <gmock/gmock.h>

#include <filesystem>

#include "host_fixture.h"

namespace ostrel::host::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class SystemRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "drop-in files must be root's: run as root";
    make_folder(packages_);
  }
  // ostrel with the test's drop-in folders as the machine's registry and a user registry that
  // does not exist.
  Outcome run(const std::vector<std::string>& arguments, const std::string& trace = "") {
    Launch launch;
    launch.environment["OSTREL_SYSTEM_REGISTRY"] = packages_ + ":" + administrator_;
    if (!trace.empty()) launch.environment["OSTREL_TRACE"] = trace;
    return run_ostrel(user_registry_, arguments, launch);
  }

  ScratchFolder folder_{"ostrel-host-"};
  std::string packages_ = folder_ / "packages";
  std::string administrator_ = folder_ / "administrator";
  std::string user_registry_ = folder_ / "user/registry.reg";
};

TEST_F(SystemRegistry, ADropInRegistersForEveryUserAndOnlyItsOwnerRemovesIt) {
  const Outcome registered = run({"register", "--system", scripting_library(), control_library()});
  ASSERT_EQ(registered.status, 0) << registered.err;
  const std::string control_drop_in = administrator_ + "/Quorvane.reg";
  EXPECT_EQ(registered.lines(), (std::vector<std::string>{
                                    "registered " + scripting_library() + " in " + administrator_ +
                                        "/ostrel-scripting.reg",
                                    "registered " + control_library() + " in " + control_drop_in}));
  EXPECT_FALSE(exists(user_registry_));

  write_file(folder_ / "a.txt", "abc");
  const Outcome used = run({"FileName=" + folder_ / "a.txt", "FileExist"}, "registry");
  EXPECT_EQ(used.status, 0) << used.err;
  EXPECT_THAT(used.out, HasSubstr("FileExist = True (Boolean)"));
  EXPECT_THAT(used.err, HasSubstr("ostrel[registry] read " + control_drop_in + " ("));
  EXPECT_THAT(used.err, HasSubstr("ostrel[registry] key Ostrel.Quorvane from " + control_drop_in));
  EXPECT_FALSE(exists(user_registry_));

  const Outcome refused = run({"unregister", control_library()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("registered for the machine by " + control_drop_in));
  EXPECT_TRUE(exists(control_drop_in));

  const Outcome removed = run({"unregister", "--system", scripting_library(), control_library()});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_TRUE(std::filesystem::is_empty(administrator_));

  const Outcome missing = run({"FileExist"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("looked in the machine's registry " + packages_ + "/*.reg, " +
                                     administrator_ + "/*.reg"));
}

TEST_F(SystemRegistry, TheHelpSaysWhereTheRegistriesAre) {
  const Outcome help = run({"--help"});
  for (const char* place :
       {"OSTREL_REGISTRY", "OSTREL_SYSTEM_REGISTRY", "/etc/ostrel/registry.d", "--system"})
    EXPECT_THAT(help.out, HasSubstr(place));
  // With the machine's registry off there is nowhere to write a drop-in.
  Launch off;
  off.environment["OSTREL_SYSTEM_REGISTRY"] = "";
  const Outcome refused =
      run_ostrel(user_registry_, {"register", "--system", control_library()}, off);
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("the machine's registry is off"));
  EXPECT_THAT(refused.out, Not(HasSubstr("registered")));
}

}  // namespace
}  // namespace ostrel::host::testing
