/*
 * Exercises the file system object and the File, Folder and Drive objects it hands out against
 * real files, links, pipes and sockets made for each test. A call is judged by its HRESULT
 * together with the value or error text it leaves. Several tests first set environment variables
 * for the drive table, time zone or language, and the calls made afterwards must answer by those
 * settings.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "service_fixture.h"

namespace ostrel::scripting::testing {
namespace {

// Helpers that turn the COM answers into plain bools, so tables of cases can compare them
// directly.
class ItemsTest : public ServiceTest {
 protected:
  bool file_exists(const std::string& path) {
    // Starts at 1, which is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so an answer left
    // unwritten, or written as a C++ true, fails the check below.
    VARIANT_BOOL result = 1;
    EXPECT_EQ(fso_->FileExists(path_text(path).get(), &result), S_OK);
    EXPECT_TRUE(result == VARIANT_TRUE || result == VARIANT_FALSE);
    return result == VARIANT_TRUE;
  }
  bool folder_exists(const std::string& path) {
    VARIANT_BOOL result = 1;
    EXPECT_EQ(fso_->FolderExists(path_text(path).get(), &result), S_OK);
    return result == VARIANT_TRUE;
  }
  // bind creates the socket's entry in the file system, and closing the descriptor does not remove
  // it, so the path stays for the test to probe.
  void make_socket(const std::string& path) {
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The strict comparison leaves room for a terminating NUL, which the zeroed address already
    // holds.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(s);
  }
};

TEST_F(ItemsTest, ExistenceTellsFilesFromFoldersAndNeitherFromTheRest) {
  write_file(at("f.txt"));
  make_folder(at("d"));
  ASSERT_EQ(symlink("f.txt", at("link").c_str()), 0);
  ASSERT_EQ(symlink("d", at("dirlink").c_str()), 0);
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0644), 0);
  make_socket(at("sock"));
  write_file(at("d/in"));
  make_folder(at("other"));
  // A link as the last name counts as a file even when it leads to a folder, yet a link in the
  // middle of a path is followed: dirlink is a file and dirlink/in is found. Separators at the end
  // do no harm to a folder but make a file's path answer false both ways.
  struct Case {
    std::string path;
    bool file, folder;
  } cases[] = {
      {at("d/in"), true, false},
      {at("dirlink/in"), true, false},
      {at("missing/x"), false, false},
      {at("f.txt/x"), false, false},
      {at("f.txt"), true, false},
      {at("d"), false, true},
      {at("d/"), false, true},
      {at("d\\\\"), false, true},
      {at("link"), true, false},
      {at("dirlink"), true, false},
      {at("fifo"), false, false},
      {at("sock"), false, false},
      {"/dev/null", false, false},
      {at("missing"), false, false},
      {"", false, false},
      {"Q:\\x", false, false},
      {at("f.txt/"), false, false},
  };
  // With no folder held a test takes its short way, one statx beneath its parent opened for
  // the call; beneath the folder last walked to (a File object of it alive), through the walk's
  // handle; with a folder held, the way through folder handles. All answer alike.
  enum class Way { kShort, kWalked, kHeld };
  for (const Way way : {Way::kShort, Way::kWalked, Way::kHeld}) {
    SCOPED_TRACE(way == Way::kShort ? "short way" : way == Way::kWalked ? "walked" : "held");
    // Declared inside the loop, so what one way keeps alive is released before the next way
    // starts.
    com::ComPtr<fs::IFileCollection> files;
    com::ComPtr<fs::IFile> walked;
    if (way == Way::kWalked) walked = file(at("f.txt"));
    if (way == Way::kHeld) {
      // The collection belongs to a folder that none of the cases name, so holding it changes the
      // route taken and must not change an answer.
      ASSERT_EQ(folder(at("other"))->get_Files(files.put()), S_OK);
    }
    for (auto& c : cases) {
      EXPECT_EQ(file_exists(c.path), c.file) << c.path;
      EXPECT_EQ(folder_exists(c.path), c.folder) << c.path;
    }
  }
  // The explicit length keeps the NUL inside the string. Such a name is answered with false and
  // S_OK, not with an error, and the result starts as true so that the false must really be
  // written.
  com::Bstr with_nul(std::u16string(u"/tmp\0x", 6));
  VARIANT_BOOL result = VARIANT_TRUE;
  EXPECT_EQ(fso_->FileExists(with_nul.get(), &result), S_OK);
  EXPECT_EQ(result, VARIANT_FALSE);
}

// The folder last walked to answers only while its path still leads to it: once another
// folder stands there, a test reaches the new one.
TEST_F(ItemsTest, ExistenceBeneathAWalkedFolderFollowsItsPath) {
  make_folder(at("d"));
  write_file(at("d/in"));
  com::ComPtr<fs::IFile> walked = file(at("d/in"));
  EXPECT_TRUE(file_exists(at("d/in")));
  // The File object was reached through the folder that is now called moved. Answers taken through
  // that old handle would still find "in" and would miss "new".
  ASSERT_EQ(rename(at("d").c_str(), at("moved").c_str()), 0);
  make_folder(at("d"));
  write_file(at("d/new"));
  EXPECT_FALSE(file_exists(at("d/in")));
  EXPECT_TRUE(file_exists(at("d/new")));
  EXPECT_TRUE(file_exists(at("moved/in")));
}

TEST_F(ItemsTest, GetFileAndGetFolderRefuseWhatTheyCannotOpen) {
  write_file(at("f"));
  make_folder(at("d"));
  ASSERT_EQ(mkfifo(at("fifo").c_str(), 0644), 0);
  make_socket(at("sock"));
  com::ComPtr<fs::IFile> f;
  com::ComPtr<fs::IFolder> d;
  // The code tells which part was missing: a file absent from an existing folder, or a folder
  // given as a file, is "File not found", while a missing parent is "Path not found". GetFolder
  // uses "Path not found" for both a missing name and a file.
  EXPECT_TRUE(fails_with(fso_->GetFile(path_text(at("missing")).get(), f.put()), CTL_E_FILENOTFOUND,
                         u"File not found"));
  EXPECT_TRUE(fails_with(fso_->GetFile(path_text(at("d")).get(), f.put()), CTL_E_FILENOTFOUND,
                         u"File not found"));
  EXPECT_TRUE(fails_with(fso_->GetFolder(path_text(at("missing")).get(), d.put()),
                         CTL_E_PATHNOTFOUND, u"Path not found"));
  EXPECT_TRUE(fails_with(fso_->GetFolder(path_text(at("f")).get(), d.put()), CTL_E_PATHNOTFOUND,
                         u"Path not found"));
  EXPECT_TRUE(fails_with(fso_->GetFile(path_text(at("missing/f")).get(), f.put()),
                         CTL_E_PATHNOTFOUND, u"Path not found"));
  EXPECT_TRUE(fails_with(fso_->DeleteFile(path_text(at("missing/f")).get(), VARIANT_FALSE),
                         CTL_E_PATHNOTFOUND, u"Path not found"));
  // These exist but are neither files nor folders, so they get a code of their own. DeleteFile
  // refuses them even with force set, and the pipe must still be there afterwards.
  for (auto special : {at("fifo"), at("sock"), std::string("/dev/null")}) {
    EXPECT_TRUE(fails_with(fso_->GetFile(path_text(special).get(), f.put()),
                           CTL_E_BADFILENAMEORNUMBER, u"Bad file name or number"));
    EXPECT_TRUE(fails_with(fso_->DeleteFile(path_text(special).get(), VARIANT_TRUE),
                           CTL_E_BADFILENAMEORNUMBER, u"Bad file name or number"));
  }
  EXPECT_TRUE(exists(at("fifo")));
  // A lone high surrogate has no byte form, so the name is refused before it can be looked up.
  com::Bstr bad(std::u16string(u"/tmp/\xD800", 6));
  EXPECT_TRUE(fails_with(fso_->GetFile(bad.get(), f.put()), CTL_E_BADFILENAMEORNUMBER,
                         u"Bad file name or number"));
  // Here the embedded NUL is an error, whereas FileExists answers the same kind of name with a
  // plain false.
  com::Bstr nul(std::u16string(u"/tmp\0/x", 7));
  EXPECT_TRUE(fails_with(fso_->GetFolder(nul.get(), d.put()), CTL_E_BADFILENAMEORNUMBER,
                         u"Bad file name or number"));
  EXPECT_TRUE(fails_with(fso_->GetFile(com::Bstr(u"Q:\\x").get(), f.put()), CTL_E_PATHNOTFOUND,
                         u"Path not found"));
}

TEST_F(ItemsTest, ObjectsAnswerOnlyTheirOwnInterfaces) {
  com::ComPtr<IUnknown> unknown;
  EXPECT_EQ(fso_->QueryInterface(IID_IUnknown, unknown.put_void()), S_OK);
  // The scripts' dual interface is the same object, IDispatch its function table's start.
  com::ComPtr<IDispatch> dispatch;
  EXPECT_EQ(fso_->QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK);
  com::ComPtr<IUnknown> identity;
  // COM promises one IUnknown pointer per object, whichever interface it is asked through, so
  // comparing these two pointers proves that both interfaces belong to the same object.
  ASSERT_EQ(dispatch->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
  EXPECT_EQ(identity.get(), unknown.get());
  write_file(at("f"));
  auto f = file(at("f"));
  com::ComPtr<fs::IFolder> as_folder;
  EXPECT_EQ(f->QueryInterface(fs::IFolder::iid, as_folder.put_void()), E_NOINTERFACE);
  com::ComPtr<fs::IFile> same;
  EXPECT_EQ(f->QueryInterface(fs::IFile::iid, same.put_void()), S_OK);
}

TEST_F(ItemsTest, PathsAndDrivesFollowTheDriveTable) {
  make_folder(at("data"));
  write_file(at("data/a.txt"));
  std::string table = "C:=/;D:=" + at("data");
  set_env("OSTREL_DRIVES", table);
  // The file lies under both C:=/ and the longer D: folder. The path comes back under D:, with the
  // letter in upper case though it was given in lower case.
  auto f = file("d:\\a.txt");
  ASSERT_TRUE(f);
  com::Bstr path, drive_path;
  EXPECT_EQ(f->get_Path(path.put()), S_OK);
  EXPECT_EQ(path.view(), u"D:\\a.txt");
  com::ComPtr<fs::IDrive> drive;
  ASSERT_EQ(f->get_Drive(drive.put()), S_OK);
  EXPECT_EQ(drive->get_Path(drive_path.put()), S_OK);
  EXPECT_EQ(drive_path.view(), u"D:");
  // A bare drive letter opens the drive's root, whose path is shown with a backslash after the
  // colon.
  auto root = folder("D:");
  com::Bstr root_path;
  EXPECT_EQ(root->get_Path(root_path.put()), S_OK);
  EXPECT_EQ(root_path.view(), u"D:\\");

  // Not under any mapped drive: no drive object, and the path stays the system's own.
  set_env("OSTREL_DRIVES", table.substr(5));
  // Cutting five characters removed "C:=/;" and left D: alone, which does not cover root_.
  auto outside = folder(root_);
  EXPECT_TRUE(fails_with(outside->get_Drive(drive.put()), CTL_E_PATHNOTFOUND, u"Path not found"));
  com::Bstr outside_path;
  EXPECT_EQ(outside->get_Path(outside_path.put()), S_OK);
  EXPECT_EQ(bytes_of(outside_path.get()), root_);
}

TEST_F(ItemsTest, SizesAreLongsUpToTheLimitAndDoublesBeyond) {
  write_file(at("small"), "12345");
  // 2^31 is one more than the largest signed 32-bit value, 2147483647, so it is the first size
  // that needs a double. A sparse file reaches it without filling the disk.
  ASSERT_TRUE(make_sparse_file(at("big"), off_t(1) << 31));  // 2^31 bytes
  VARIANT size;
  EXPECT_EQ(file(at("small"))->get_Size(&size), S_OK);
  EXPECT_EQ(size.vt, VT_I4);
  EXPECT_EQ(size.lVal, 5);
  EXPECT_EQ(file(at("big"))->get_Size(&size), S_OK);
  EXPECT_EQ(size.vt, VT_R8);
  EXPECT_EQ(size.dblVal, 2147483648.0);
}

TEST_F(ItemsTest, DatesAreLocalWholeSecondsAsAutomationDates) {
  // Held in an optional so that the zone can be replaced halfway through and put back before the
  // test ends.
  std::optional<ScopedEnv> tz;
  tz.emplace("TZ", "UTC");
  tzset();
  write_file(at("f"));
  // 2001-02-03 04:05:06 UTC is day 36925 plus 14706 seconds.
  struct timespec times[2] = {{981173106, 999999999}, {981173106, 500000000}};
  // The access time comes first in the array, then the modification time. Their fractions differ,
  // .999999999 and .5, so rounding the first up would put the two dates a second apart; equal
  // dates show that fractions are dropped.
  ASSERT_EQ(utimensat(AT_FDCWD, at("f").c_str(), times, 0), 0);
  DATE accessed = 0, modified = 0, created = 0;
  auto f = file(at("f"));
  EXPECT_EQ(f->get_DateLastAccessed(&accessed), S_OK);
  EXPECT_EQ(f->get_DateLastModified(&modified), S_OK);
  EXPECT_EQ(f->get_DateCreated(&created), S_OK);
  // 981173106 seconds are 11356 days and 14706 seconds after 1970-01-01, which is day 25569 as an
  // automation date: 11356 + 25569 = 36925.
  EXPECT_DOUBLE_EQ(modified, 36925 + 14706 / 86400.0);
  EXPECT_DOUBLE_EQ(accessed, modified);
  // utimensat cannot set the creation time, so only a lower bound can be checked.
  EXPECT_GT(created, 36925.0);
  tz.emplace("TZ", "Europe/Moscow");  // +3 hours in 2001
  tzset();
  // The same File object is asked again: the conversion must use the zone in force at the call,
  // giving 07:05:06.
  EXPECT_EQ(f->get_DateLastModified(&modified), S_OK);
  EXPECT_DOUBLE_EQ(modified, 36925 + (14706 + 3 * 3600) / 86400.0);
  // The variable is restored first, then tzset makes the C library take it up again for the tests
  // that follow in this process.
  tz.reset();
  tzset();
}

TEST_F(ItemsTest, TypeComesFromTheDatabaseOrTheExtension) {
  set_env("LANG", "C");
  write_file(at("x.qqzzx"));
  write_file(at("README"));
  make_folder(at("d"));
  com::Bstr type;
  EXPECT_EQ(file(at("x.qqzzx"))->get_Type(type.put()), S_OK);
  EXPECT_EQ(type.view(), u"QQZZX File");
  EXPECT_EQ(folder(at("d"))->get_Type(type.put()), S_OK);
  EXPECT_FALSE(type.empty());
  struct stat st;
  // The MIME database may not be installed. The exact names are checked only when its text/plain
  // entry is there; otherwise a folder's type just has to be non-empty.
  if (stat("/usr/share/mime/text/plain.xml", &st) == 0) {
    write_file(at("notes.txt"));
    EXPECT_EQ(file(at("notes.txt"))->get_Type(type.put()), S_OK);
    EXPECT_EQ(type.view(), u"plain text document");
    EXPECT_EQ(folder(at("d"))->get_Type(type.put()), S_OK);
    EXPECT_EQ(type.view(), u"folder");
  }
}

}  // namespace
}  // namespace ostrel::scripting::testing
