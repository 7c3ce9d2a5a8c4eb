// register, unregister, typelib and resources.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <regex>

#include "host_fixture.h"

namespace ostrel::host::testing {
namespace {

using Lines = std::vector<std::string>;

// Runs the ostrel program as a child process and checks its exit status, its printed text and the
// files it leaves. Tests that register libraries give run_ostrel a registry file of their own in
// folder_, while those that just read a library go through ostrel(). bounded() starts the program
// under a time limit, for input files that could block it or cost it much. The failures expected
// here end with status 1, except a refused --extract target, which ends with 2.
class HostCommands : public HostTest {
 protected:
  // ostrel under a time limit: a command that waits for a writer to open a FIFO is killed
  // (status 124) instead of holding the test up.
  Outcome bounded(const std::vector<std::string>& arguments) const {
    Launch launch;
    launch.program = "/usr/bin/timeout";
    // timeout takes the limit in seconds, then the program, then that program's own arguments:
    // bounded({"typelib", fifo}) runs "timeout 5 ostrel typelib fifo".
    launch.arguments = {"5", ostrel_program()};
    launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
    // The C locale keeps system messages untranslated, since the tests search for their text.
    launch.environment = {
        {"OSTREL_REGISTRY", registry()}, {"LC_ALL", "C"}, {"OSTREL_TRACE", std::nullopt}};
    return run_process(launch);
  }
};

// An ELF file of 4 KiB of bytes whose section-name table claims the whole apparent size of
// `apparent` bytes, the rest a hole: a file that costs nothing on disk.
void write_hostile_library(const std::string& path, off_t apparent) {
  // The bytes after the ELF signature announce a 64-bit little-endian file, which fixes the header
  // offsets and field widths used below. The rest of the array is zero.
  unsigned char bytes[4096] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
  // Writes the lowest byte first: put(40, 64, 8) stores 64 in byte 40 and zeros in bytes 41 to 47.
  auto put = [&](size_t at, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
  };
  put(40, 64, 8);  // the section headers follow the ELF header
  put(58, 64, 2);  // each 64 bytes
  put(60, 2, 2);   // the empty section and the names
  put(62, 1, 2);   // the names are section 1
  // The ELF header fills bytes 0 to 63 and section 0's header bytes 64 to 127, so the header of
  // section 1 starts at 128 and its size field at 160.
  const size_t names = 64 + 64;
  put(names + 4, 3, 4);                    // a string table
  put(names + 24, 0, 8);                   // from the first byte
  put(names + 32, uint64_t(apparent), 8);  // to the end of the file
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // An ASSERT macro returns from the function it stands in, so this helper has to return void.
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes, sizeof bytes), ssize_t(sizeof bytes));
  // Growing the file past the 4096 written bytes adds the hole, which reads as zeros.
  ASSERT_EQ(::ftruncate(fd, apparent), 0);
  ::close(fd);
}

TEST_F(HostCommands, RegistrationRecordsAbsolutePathsAndUnregistrationRemovesThem) {
  const std::string registry = folder_ / "own.reg";
  Launch from_build_dir;
  from_build_dir.directory = build_dir();
  // Both libraries are named relative to the build directory, one of them with "./" and a doubled
  // slash, yet the output must show their plain absolute paths.
  const Outcome registered = run_ostrel(
      registry, {"register", "lib/ostrel-scripting.so", "./lib//Quorvane.ocx"}, from_build_dir);
  ASSERT_EQ(registered.status, 0) << registered.err;
  EXPECT_EQ(registered.lines(),
            (Lines{"registered " + scripting_library(), "registered " + control_library()}));
  EXPECT_NE(read_file(registry).find("Quorvane.ocx"), std::string::npos);

  // From anywhere else the registry still leads to the libraries.
  write_file(folder_ / "a.txt", "a");
  Launch elsewhere;
  elsewhere.directory = folder_.path();
  const Outcome used = run_ostrel(registry, {"FileName=a.txt", "FileExist"}, elsewhere);
  EXPECT_EQ(used.status, 0) << used.err;
  // Only the last line is compared, so whatever the run prints before the member's result does not
  // matter.
  EXPECT_EQ(used.lines().back(), "FileExist = True (Boolean)");

  const Outcome unregistered =
      run_ostrel(registry, {"unregister", control_library(), scripting_library()});
  ASSERT_EQ(unregistered.status, 0) << unregistered.err;
  // The lines follow the order of the arguments, which is the reverse of the registration above.
  EXPECT_EQ(unregistered.lines(),
            (Lines{"unregistered " + control_library(), "unregistered " + scripting_library()}));
  EXPECT_EQ(read_file(registry).find("Quorvane"), std::string::npos) << read_file(registry);
  // With its entry gone the control can no longer be found by name, so even a member that needs no
  // file ends in an error.
  const Outcome gone = run_ostrel(registry, {"FileExist"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.err.find("cannot find Ostrel.Quorvane in the registry"), std::string::npos)
      << gone.err;
}

TEST_F(HostCommands, ALibraryThatCannotBeRegisteredIsNamedAndTheOthersStillAre) {
  const std::string registry = folder_ / "own.reg";
  write_file(folder_ / "not-a-library.so", "just text\n");
  // The valid library comes last, so its line in the output shows that the run went on after two
  // failures, and status 1 shows that the success did not hide them.
  const Outcome run = run_ostrel(registry, {"register", folder_ / "missing.so",
                                            folder_ / "not-a-library.so", control_library()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.lines(), (Lines{"registered " + control_library()}));
  EXPECT_NE(run.err.find("cannot register " + folder_ / "missing.so" + ": No such file"),
            std::string::npos)
      << run.err;
  // The search stops at the colon: the reason that follows for a file that is no library is left
  // open.
  EXPECT_NE(run.err.find("cannot register " + folder_ / "not-a-library.so" + ": "),
            std::string::npos)
      << run.err;
}

TEST_F(HostCommands, TypelibPrintsEveryFunctionWithItsIdentifierKindAndSignature) {
  const Outcome run = ostrel({"typelib", control_library()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string& idl = run.out;
  // Each text is searched for on its own, so the order is not checked, but the leading spaces and
  // line breaks pin the indentation and the line ends. FolderName is listed twice under one
  // identifier because a property's get and put share it.
  for (const char* expected : {
           "  version(12.0),\n",
           "  lcid(0x0000),\n",
           "  control,\n",
           "library Ostrel\n",
           "    importlib(\"stdole2.tlb\");\n",
           "    // type flags 0x11D0\n",
           "    interface _Quorvane : IDispatch {\n",
           "        [id(0x68030005), propget] HRESULT FolderName([out, retval] BSTR*);\n",
           "        [id(0x68030005), propput] HRESULT FolderName([in] BSTR);\n",
           "        [id(0x6003000A)] HRESULT ShowSizeFile([out, retval] VARIANT*);\n",
           "        [id(0x60030024)] HRESULT FileCopy();\n",
           "        [id(0x6003002E)] HRESULT DriveFile([out, retval] VARIANT*);\n",
           "    coclass Quorvane {\n",
           "        [default] interface _Quorvane;\n",
           "        [default, source] dispinterface __Quorvane;\n",
           "    // type flags 0x1090\n",
           "    dispinterface __Quorvane {\n",
       })
    EXPECT_NE(idl.find(expected), std::string::npos) << expected << "\n" << idl;
  // 46 functions: a get and a put for each of six properties, and 34 methods.
  const std::regex function_line(R"(\[id\(0x6)");
  // The pattern ends inside the identifier, so it matches a line whether or not propget or propput
  // follows. A default-made iterator marks the end, which makes the distance the number of
  // matches.
  EXPECT_EQ(std::distance(std::sregex_iterator(idl.begin(), idl.end(), function_line),
                          std::sregex_iterator()),
            46);

  const Outcome missing = ostrel({"typelib", folder_ / "missing.ocx"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot load the type library of " + folder_ / "missing.ocx"),
            std::string::npos)
      << missing.err;
}

TEST_F(HostCommands, ResourcesListsTheDirectoryAndPrintsTheVersionRecord) {
  const Outcome run = ostrel({"resources", control_library()});
  ASSERT_EQ(run.status, 0) << run.err;
  // Texts without a line break at their end leave the rest of the line open, such as what follows
  // a resource's identifier.
  for (const char* expected : {
           "Resources of ",
           "  TYPELIB         1 ",
           "  BITMAP      30000 ",
           "  File version      10.0.0.0\n",
           "  Product version   10.0.0.0\n",
           "  File flags        0x00000000 (none;",
           "  Operating system  0x00000004 (32-bit Windows)\n",
           "  File type         0x00000002 (dynamic-link library)\n",
           "  String table 040904B0 (language 0x0409, code page 1200)\n",
           "    CompanyName       \"1\"\n",
           "    ProductName       \"Ostrel\"\n",
           "    FileVersion       \"10.00\"\n",
           "    ProductVersion    \"10.00\"\n",
           "    InternalName      \"Quorvane\"\n",
           "    OriginalFilename  \"Quorvane.ocx\"\n",
           "    OLESelfRegister   \"\"\n",
       })
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
}

// Reads a number stored lowest byte first: the bytes 0x10 0x01 give 0x10 | 0x01 << 8 = 0x110, or
// 272. The cast to unsigned char comes first because a plain char of 0x80 or more may be negative
// and would fill the higher bits. width must be at most 4, and the caller makes sure that the
// bytes exist.
uint32_t little_endian(const std::string& bytes, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i)
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

TEST_F(HostCommands, ExtractWritesTheToolboxBitmapAsABmpAndThePictureAsAGif) {
  // The type is given in lower case here and as BITMAP further down, and both must be understood.
  const Outcome bitmap = ostrel(
      {"resources", control_library(), "--extract", "bitmap", "30000", folder_ / "toolbox.bmp"});
  ASSERT_EQ(bitmap.status, 0) << bitmap.err;
  const std::string bmp = read_file(folder_ / "toolbox.bmp");
  // A BMP starts with a 14-byte file header and a 40-byte information header, 54 bytes in all. A
  // shorter file ends the test here, before the fixed offsets below are read.
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(little_endian(bmp, 2, 4), bmp.size());
  EXPECT_EQ(little_endian(bmp, 10, 4), 54u);  // 24 bits per pixel: no palette
  EXPECT_EQ(little_endian(bmp, 18, 4), 16u);
  EXPECT_EQ(little_endian(bmp, 22, 4), 15u);  // positive: stored bottom-up
  EXPECT_EQ(little_endian(bmp, 28, 2), 24u);
  EXPECT_EQ(little_endian(bmp, 30, 4), 0u);  // uncompressed

  // The picture's identifier is whatever the listing says it is.
  const Outcome listing = ostrel({"resources", control_library()});
  // The match refers into listing.out and does not copy it, so listing has to live as long as
  // picture is used.
  std::smatch picture;
  ASSERT_TRUE(std::regex_search(listing.out, picture, std::regex(R"(  (PICTURE|GIF)\s+(\d+) )")))
      << listing.out;
  const Outcome gif = ostrel({"resources", control_library(), "--extract", picture[1], picture[2],
                              folder_ / "picture.gif"});
  ASSERT_EQ(gif.status, 0) << gif.err;
  const std::string gif_bytes = read_file(folder_ / "picture.gif");
  EXPECT_EQ(gif_bytes.size(), 1821u);
  EXPECT_EQ(gif_bytes.substr(0, 6), "GIF89a");
  // A GIF's width and height follow its six-byte signature, two bytes each.
  EXPECT_EQ(little_endian(gif_bytes, 6, 2), 30u);
  EXPECT_EQ(little_endian(gif_bytes, 8, 2), 30u);

  const Outcome absent =
      ostrel({"resources", control_library(), "--extract", "BITMAP", "1", folder_ / "none.bmp"});
  EXPECT_EQ(absent.status, 1);
  EXPECT_NE(absent.err.find("has no resource BITMAP 1"), std::string::npos) << absent.err;
  // A resource that is not there must not leave an empty file behind.
  EXPECT_FALSE(exists(folder_ / "none.bmp"));
}

TEST_F(HostCommands, ExtractRefusesWhatIsNoRegularFileAndFollowsALinkToOne) {
  const std::string fifo = folder_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const Outcome refused =
      ostrel({"resources", control_library(), "--extract", "BITMAP", "30000", fifo});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("--extract " + fifo + ": it is a FIFO, not a regular file"),
            std::string::npos)
      << refused.err;
  // lstat looks at the path itself, which shows that the refused run did not put a regular file in
  // the FIFO's place.
  struct stat info;
  ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));

  write_file(folder_ / "old.bmp", "old");
  // The link's target is a relative name, which resolves in the folder that holds the link.
  ASSERT_EQ(::symlink("old.bmp", (folder_ / "link.bmp").c_str()), 0);
  const Outcome through = ostrel(
      {"resources", control_library(), "--extract", "BITMAP", "30000", folder_ / "link.bmp"});
  ASSERT_EQ(through.status, 0) << through.err;
  // The link must still be a link, and the bitmap must have replaced the text "old" in the file it
  // leads to.
  EXPECT_EQ(std::filesystem::read_symlink(folder_ / "link.bmp"), "old.bmp");
  EXPECT_EQ(read_file(folder_ / "old.bmp").substr(0, 2), "BM");
}

// Every command that reads a library or a bag opens it without waiting and refuses what is no
// regular file: a FIFO that no one writes to ends the run at once, naming what it is.
TEST_F(HostCommands, AFifoIsRefusedAtOnceByEveryCommandThatReadsALibraryOrABag) {
  const std::string fifo = folder_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // The first five commands take the FIFO as a library; the last takes it as a bag and needs a
  // member to run as well.
  const std::vector<std::vector<std::string>> commands = {
      {"members", fifo},  {"typelib", fifo},    {"resources", fifo},
      {"register", fifo}, {"unregister", fifo}, {"--bag", fifo, "FName"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front());
    const Outcome refused = bounded(command);
    // Status 124 here would mean that the command waited on the FIFO until the time limit.
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.err.find("not a regular file"), std::string::npos) << refused.err;
  }
}

// A library costs what it holds: a table that claims more than any one piece of a library may
// hold is refused before it is read, however large the file claims to be.
TEST_F(HostCommands, ATableClaimingASparseFilesWholeSizeIsRefusedUnread) {
  const std::string hostile = folder_ / "hostile.so";
  // The shift gives 1073741824 bytes, 1 GiB, which is sixteen times the 64 MiB limit named in the
  // message, while 4096 bytes are written.
  write_hostile_library(hostile, off_t(1) << 30);
  for (const char* command : {"members", "typelib", "resources"}) {
    SCOPED_TRACE(command);
    const Outcome refused = bounded({command, hostile});
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.err.find("the section-name table claims 1073741824 bytes, more than the "
                               "64 MiB that one piece of a library may hold"),
              std::string::npos)
        << refused.err;
  }
}

}  // namespace
}  // namespace ostrel::host::testing
