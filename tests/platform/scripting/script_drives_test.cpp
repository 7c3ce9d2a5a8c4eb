// Drives for scripts: the drive table's entries, with the facts of the mounts that hold them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "objects/collections.h"
#include "objects/drive_facts.h"
#include "ostrel/com/enumerator.h"
#include "script_fixture.h"

namespace ostrel::scripting::testing {
namespace {

// Maps four letters onto temporary folders and checks what scripts then learn about drives: which
// spellings name one, what a drive's members report, and how the collection lists them. SetUp
// writes the table to the environment before a test asks for a drive, and the fixture's tests then
// go through script_. What a drive says of its file system and type is compared with the answers
// of the mount helpers for the same folder. The last test uses no service and gives those helpers
// fixed text instead.
class DrivesTest : public ScriptTest {
 protected:
  // T: and U: map to folders of the test, V: to one that is missing.
  void SetUp() override {
    ScriptTest::SetUp();
    make_folder(at("t"));
    make_folder(at("u"));
    // The letters stand out of order here, C, U, T, V, so that the collection's "CTUV" can only
    // come from sorting. The folder for V is not made.
    const std::string table = "C:=/;U:=" + at("u") + ";T:=" + at("t") + ";V:=" + at("missing");
    set_env("OSTREL_DRIVES", table);
  }
  // An ASSERT cannot return from a function with a result, so a failed GetDrive is only recorded
  // here and the pointer goes back to the caller as it is.
  com::ComPtr<IDrive> drive(const char16_t* spec) {
    com::ComPtr<IDrive> d;
    EXPECT_EQ(script_->GetDrive(com::Bstr(spec).get(), d.put()), S_OK);
    return d;
  }
};

// DriveExists answers S_OK and false for whatever names no drive, while GetDrive tells two cases
// apart: "Q" is well formed but unmapped, so the device is unavailable; "T?" or "T\" is no
// specification at all, so the call is illegal. A share needs both leading backslashes to count as
// well formed.
TEST_F(DrivesTest, SpecificationsOfADrive) {
  const struct {
    const char16_t* spec;
    bool exists;
    HRESULT get;
  } cases[] = {
      {u"t", true, S_OK},
      {u"T:", true, S_OK},
      {u"t:\\", true, S_OK},
      {u"T:/", true, S_OK},
      {u"Q", false, kDeviceUnavailable},
      {u"Q:\\", false, kDeviceUnavailable},
      {u"T?", false, CTL_E_ILLEGALFUNCTIONCALL},
      {u"?", false, CTL_E_ILLEGALFUNCTIONCALL},
      {u"T\\", false, CTL_E_ILLEGALFUNCTIONCALL},
      {u"$:\\", false, CTL_E_ILLEGALFUNCTIONCALL},
      {u"host\\share", false, CTL_E_ILLEGALFUNCTIONCALL},
      {u"\\host\\share", false, CTL_E_ILLEGALFUNCTIONCALL},
      {u"\\\\host\\share", false, kDeviceUnavailable},
      {u"", false, CTL_E_ILLEGALFUNCTIONCALL},
  };
  for (const auto& c : cases) {
    const std::string text = bytes_of(com::Bstr(c.spec).get());
    // Starts as true, so the rows that expect false also fail if the call leaves it unwritten.
    VARIANT_BOOL exists = VARIANT_TRUE;
    ASSERT_EQ(script_->DriveExists(com::Bstr(c.spec).get(), &exists), S_OK) << text;
    EXPECT_EQ(exists != VARIANT_FALSE, c.exists) << text;
    com::ComPtr<IDrive> d;
    EXPECT_EQ(script_->GetDrive(com::Bstr(c.spec).get(), d.put()), c.get) << text;
  }
}

TEST_F(DrivesTest, ADrivesMembersComeFromItsMount) {
  auto t = drive(u"t:");
  com::Bstr text;
  ASSERT_EQ(t->get_Path(text.put()), S_OK);
  EXPECT_EQ(text.view(), u"T:");
  ASSERT_EQ(t->get_DriveLetter(text.put()), S_OK);
  EXPECT_EQ(text.view(), u"T");
  ASSERT_EQ(t->get_ShareName(text.put()), S_OK);
  EXPECT_EQ(text.view(), u"");
  ASSERT_EQ(t->get_FileSystem(text.put()), S_OK);
  // Checked apart from the comparison below, which two empty names would pass.
  EXPECT_FALSE(text.view().empty());
  auto mount = mount_of(at("t"));
  ASSERT_TRUE(mount);
  EXPECT_EQ(bytes_of(text.get()), file_system_name(mount->type));
  EXPECT_EQ(t->put_VolumeName(com::Bstr(u"x").get()), CTL_E_PERMISSIONDENIED);
  VARIANT_BOOL ready = VARIANT_FALSE;
  ASSERT_EQ(t->get_IsReady(&ready), S_OK);
  EXPECT_EQ(ready, VARIANT_TRUE);
  LONG type = -1;
  ASSERT_EQ(t->get_DriveType(&type), S_OK);
  EXPECT_EQ(type, drive_type_of(*mount));
  VARIANT total, free_space, available;
  ASSERT_EQ(t->get_TotalSize(&total), S_OK);
  ASSERT_EQ(t->get_FreeSpace(&free_space), S_OK);
  ASSERT_EQ(t->get_AvailableSpace(&available), S_OK);
  // A size above 2147483647 bytes does not fit VT_I4, and the test cannot know how large the disk
  // is, so a double is accepted too. Neither type owns memory, so nothing needs clearing.
  for (const VARIANT* v : {&total, &free_space, &available})
    EXPECT_TRUE(v->vt == VT_I4 || v->vt == VT_R8);
  com::ComPtr<IFolder> root;
  ASSERT_EQ(t->get_RootFolder(root.put()), S_OK);
  EXPECT_EQ(path_of(root.get()), "T:\\");
  VARIANT_BOOL is_root = VARIANT_FALSE;
  ASSERT_EQ(root->get_IsRootFolder(&is_root), S_OK);
  EXPECT_EQ(is_root, VARIANT_TRUE);

  // A mapped folder that is missing: not ready, of no known type, its figures unavailable.
  auto v = drive(u"V");
  // ready and type still hold T's answers, so the values expected for V must have been written by
  // these calls.
  ASSERT_EQ(v->get_IsReady(&ready), S_OK);
  EXPECT_EQ(ready, VARIANT_FALSE);
  ASSERT_EQ(v->get_DriveType(&type), S_OK);
  EXPECT_EQ(type, UnknownType);
  EXPECT_TRUE(fails_with(v->get_TotalSize(&total), kDiskNotReady, u"Disk not ready"));
}

TEST_F(DrivesTest, TheDrivesCollectionListsTheTableInLetterOrder) {
  com::ComPtr<IDriveCollection> drives;
  ASSERT_EQ(script_->get_Drives(drives.put()), S_OK);
  LONG count = 0;
  ASSERT_EQ(drives->get_Count(&count), S_OK);
  // V counts although its folder is missing: the table decides, not the disk.
  EXPECT_EQ(count, 4);
  com::ComPtr<IDrive> d;
  ASSERT_EQ(drives->get_Item(com::Variant::text(u"u:\\").raw(), d.put()), S_OK);
  EXPECT_EQ(path_of(d.get()), "U:");
  EXPECT_TRUE(fails_with(drives->get_Item(com::Variant::text(u"Q").raw(), d.put()),
                         kDeviceUnavailable, u"Device unavailable"));
  com::ComPtr<IUnknown> unknown;
  ASSERT_EQ(drives->get__NewEnum(unknown.put()), S_OK);
  com::ComPtr<IEnumVARIANT> e;
  ASSERT_EQ(unknown->QueryInterface(IID_IEnumVARIANT, e.put_void()), S_OK);
  std::string letters;
  VARIANT item;
  while (e->Next(1, &item, nullptr) == S_OK) {
    com::ComPtr<IDrive> listed;
    ASSERT_EQ(item.pdispVal->QueryInterface(IID_IDrive, listed.put_void()), S_OK);
    // The variant owns a reference of its own. listed has taken another by now, so the drive
    // outlives this.
    VariantClear(&item);
    letters += path_of(listed.get()).substr(0, 1);
  }
  EXPECT_EQ(letters, "CTUV");
}

TEST(DriveFacts, MountsTypesAndNames) {
  // The mount of "/" is the one of its device with the longest mount point above it.
  const std::string mountinfo =
      "21 1 0:1 / / rw - rootfs rootfs rw\n"
      "22 21 0:99 / /elsewhere rw shared:1 - ext4 /dev/sdz1 rw\n"
      "broken line\n";
  struct stat st;
  ASSERT_EQ(stat("/", &st), 0);
  // Built from the real device of "/", because the first line above has the right mount point but
  // another device. It is appended after the broken line, so the parser must get past that to find
  // it. The octal escape \040 stands for the space in the source's name.
  const std::string mine = "30 21 " + std::to_string(major(st.st_dev)) + ":" +
                           std::to_string(minor(st.st_dev)) +
                           " / / rw master:2 - xfs /dev/my\\040disk rw\n";
  auto mount = mount_of("/", mountinfo + mine);
  ASSERT_TRUE(mount);
  EXPECT_EQ(mount->type, "xfs");
  EXPECT_EQ(mount->source, "/dev/my disk");
  EXPECT_FALSE(mount_of("/", mountinfo));

  // Most names are just put in capitals, but some are translated: ntfs3 loses its digit, while
  // nfs4 keeps it.
  const std::pair<const char*, const char*> names[] = {{"ext4", "EXT4"},  {"tmpfs", "TMPFS"},
                                                       {"vfat", "FAT32"}, {"iso9660", "CDFS"},
                                                       {"ntfs3", "NTFS"}, {"nfs4", "NFS4"}};
  for (auto [type, name] : names) EXPECT_EQ(file_system_name(type), name);
  const std::pair<const char*, int32_t> types[] = {{"tmpfs", RamDisk}, {"ramfs", RamDisk},
                                                   {"nfs4", Remote},   {"cifs", Remote},
                                                   {"iso9660", CDRom}, {"udf", CDRom}};
  for (auto [type, expected] : types) EXPECT_EQ(drive_type_of({"/", type, "x", 0, 0}), expected);

  // The long form gives its first eight hex digits; the short one joins both halves, ABCD and
  // 1234, into 0xABCD1234.
  EXPECT_EQ(serial_from_uuid("0a1b2c3d-1111-2222-3333-444455556666"), 0x0A1B2C3Du);
  EXPECT_EQ(serial_from_uuid("ABCD-1234"), 0xABCD1234u);
  EXPECT_FALSE(serial_from_uuid("ABC"));
  EXPECT_FALSE(serial_from_uuid("not-a-uuid"));
  EXPECT_EQ(unescape_disk_name("My\\x20Disk"), "My Disk");
}

}  // namespace
}  // namespace ostrel::scripting::testing
