// cmake --install gives a host program everything it needs: the example host is built against
// the installed tree, with the CMake package and with pkg-config, and run on a real file
// after the installed ostrel has registered the installed libraries.
#include <sstream>

#include "host_fixture.h"

namespace ostrel::host::testing {
namespace {

// Input and directory keep their Launch defaults, so the child gets an empty standard input and
// starts in the test's own working directory. Nothing is checked here: each caller looks at status
// itself.
Outcome run_tool(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::optional<std::string>>& environment = {}) {
  Launch launch;
  launch.program = program;
  launch.arguments = arguments;
  launch.environment = environment;
  return run_process(launch);
}

// Splits at runs of white space, so the newline that ends the output of pkg-config gives no empty
// word. Quotes mean nothing here: a flag with a blank inside would come out as two words.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

TEST(HostInstall, AHostBuiltAgainstTheInstalledTreeDrivesTheControl) {
  ScratchFolder folder{"ostrel-host-"};
  const std::string prefix = folder / "prefix";
  const Outcome installed = run_tool(OSTREL_CMAKE, {"--install", build_dir(), "--prefix", prefix});
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  for (const char* file :
       {"bin/ostrel", "include/ostrel/com/api.h", "include/ostrel/com/typelib.h",
        "include/ostrel/forms/container.h", "include/control/identifiers.h",
        "include/ostrel/quorvane/identifiers.h", "lib/cmake/Ostrel/OstrelConfig.cmake",
        "lib/pkgconfig/ostrel.pc", "share/man/man1/ostrel.1",
        "share/bash-completion/completions/ostrel", "share/doc/Ostrel/LICENSE"})
    EXPECT_TRUE(exists(prefix + "/" + file)) << file;

  // The installed libraries, registered by the installed host.
  const std::string lib = prefix + "/" + OSTREL_INSTALL_LIBDIR;
  const std::string registry = folder / "registry.reg";
  // OSTREL_REGISTRY sends the registration to a file in the scratch folder. The example programs
  // below are given the same file, which is how they find what was registered here.
  const Outcome registered = run_tool(
      prefix + "/bin/ostrel", {"register", lib + "/ostrel-scripting.so", lib + "/Quorvane.ocx"},
      {{"OSTREL_REGISTRY", registry}});
  ASSERT_EQ(registered.status, 0) << registered.err;

  const std::string file = folder / "a.txt";
  // 1234 is past 999, so the size has a separator to show: "1,234".
  write_file(file, std::string(1234, 'a'));
  // LC_ALL=C fixes the separator that `expected` relies on, and nullopt removes an OSTREL_DRIVES
  // the tester may have set.
  const std::map<std::string, std::optional<std::string>> environment = {
      {"OSTREL_REGISTRY", registry}, {"LC_ALL", "C"}, {"OSTREL_DRIVES", std::nullopt}};
  const std::vector<std::string> expected = {"FileExist: True", "FName: a.txt",
                                             "ShowSizeFile: 1,234"};

  // With the CMake package.
  const std::string example_build = folder / "example";
  // CMAKE_PREFIX_PATH is what leads CMake to the package in the installed tree. The OSTREL_ macros
  // next to a literal must be string literals themselves, as the compiler joins the two; prefix is
  // known only at run time and needs the +.
  const Outcome configured = run_tool(
      OSTREL_CMAKE, {"-S", std::string(OSTREL_SOURCE_DIR) + "/examples", "-B", example_build, "-G",
                     OSTREL_CMAKE_GENERATOR, "-DCMAKE_MAKE_PROGRAM=" OSTREL_MAKE_PROGRAM,
                     "-DCMAKE_CXX_COMPILER=" OSTREL_CXX_COMPILER, "-DCMAKE_PREFIX_PATH=" + prefix,
                     "-DCMAKE_CXX_FLAGS=" OSTREL_EXAMPLE_CXX_FLAGS});
  ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
  const Outcome built = run_tool(OSTREL_CMAKE, {"--build", example_build});
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  const Outcome ran = run_tool(example_build + "/embed_quorvane", {file}, environment);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.lines(), expected);

  // With pkg-config.
  const Outcome flags = run_tool("/usr/bin/pkg-config", {"--cflags", "--libs", "ostrel"},
                                 {{"PKG_CONFIG_PATH", lib + "/pkgconfig"}});
  ASSERT_EQ(flags.status, 0) << flags.err;
  std::vector<std::string> compile = {
      "-std=c++20", std::string(OSTREL_SOURCE_DIR) + "/examples/embed_quorvane.cpp", "-o",
      folder / "embed_pc"};
  // No shell splits the command line, so each flag has to be an argument of its own. The flags of
  // pkg-config go after the source file, since a linker may drop a library named before the code
  // that uses it.
  for (const std::string& word : words(OSTREL_EXAMPLE_CXX_FLAGS)) compile.push_back(word);
  for (const std::string& word : words(flags.out)) compile.push_back(word);
  const Outcome compiled = run_tool(OSTREL_CXX_COMPILER, compile);
  ASSERT_EQ(compiled.status, 0) << compiled.err;
  const Outcome ran_pc = run_tool(folder / "embed_pc", {file}, environment);
  EXPECT_EQ(ran_pc.status, 0) << ran_pc.err;
  EXPECT_EQ(ran_pc.lines(), expected);
}

}  // namespace
}  // namespace ostrel::host::testing
