// The service's objects for scripts, early-bound: the service object, files, folders and
// their collections.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "ostrel/com/enumerator.h"
#include "ostrel/com/ocidl.h"
#include "script_fixture.h"

namespace ostrel::scripting::testing {
namespace {

using ScriptObjectsTest = ScriptTest;

// The names an enumerator hands out, Next by Next.
template <class Item>
std::vector<std::string> names_from(IEnumVARIANT* e) {
  std::vector<std::string> names;
  VARIANT v;
  ULONG fetched = 0;
  // Runs to the end of the list and leaves the enumerator there, so a caller that wants to use it
  // again must Reset it first.
  while (e->Next(1, &v, &fetched) == S_OK) {
    EXPECT_EQ(v.vt, VT_DISPATCH);
    com::ComPtr<Item> item;
    EXPECT_EQ(v.pdispVal->QueryInterface(Item::iid, item.put_void()), S_OK);
    com::Bstr name;
    EXPECT_EQ(item->get_Name(name.put()), S_OK);
    names.push_back(bytes_of(name.get()));
    // Releases the variant's reference in each round; Next overwrites v without looking at what it
    // held.
    VariantClear(&v);
  }
  // Sorted so that callers can compare with a fixed list, whatever order the folder is read in.
  std::sort(names.begin(), names.end());
  return names;
}

// get__NewEnum gives a bare IUnknown, so the enumerator interface is asked for here. The reference
// returned keeps the object alive once unknown is released.
template <class Collection>
com::ComPtr<IEnumVARIANT> enumerator_of(Collection* c) {
  com::ComPtr<IUnknown> unknown;
  EXPECT_EQ(c->get__NewEnum(unknown.put()), S_OK);
  com::ComPtr<IEnumVARIANT> e;
  EXPECT_EQ(unknown->QueryInterface(IID_IEnumVARIANT, e.put_void()), S_OK);
  return e;
}

// The variant is a temporary: in get_Item(key(u"two").raw(), ...) it lasts until the call has
// returned, and its raw() must not be kept longer.
com::Variant key(const char16_t* name) {
  return com::Variant::text(name);
}

TEST_F(ScriptObjectsTest, EveryObjectIsDualAndReportsErrorInfo) {
  write_file(at("f"));
  auto f = script_file(at("f"));
  auto d = script_folder(root_);
  com::ComPtr<IFileCollection> files;
  ASSERT_EQ(d->get_Files(files.put()), S_OK);
  // Pairs each object with the interface that its type information must describe. The pointers are
  // borrowed from the ComPtrs above.
  const std::pair<IUnknown*, const IID*> objects[] = {{script_.get(), &IID_IFileSystem3},
                                                      {f.get(), &IID_IFile},
                                                      {d.get(), &IID_IFolder},
                                                      {files.get(), &IID_IFileCollection}};
  for (auto [object, iid] : objects) {
    com::ComPtr<IDispatch> dispatch;
    ASSERT_EQ(object->QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK);
    com::ComPtr<ITypeInfo> info;
    ASSERT_EQ(dispatch->GetTypeInfo(0, 0, info.put()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_TRUE(attr->guid == *iid);
    // The attributes belong to the type information and must be given back through it while info
    // is still held.
    info->ReleaseTypeAttr(attr);
    com::ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(object->QueryInterface(IID_ISupportErrorInfo, support.put_void()), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(*iid), S_OK);
    // None of the four is a text stream, so this shows that the answer depends on the interface
    // asked about. S_FALSE is a success code too, hence the exact comparison.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ITextStream), S_FALSE);
  }
  // The control's File and the script's are one object.
  com::ComPtr<fs::IFile> control_side;
  EXPECT_EQ(f->QueryInterface(fs::IFile::iid, control_side.put_void()), S_OK);
  // Describes the class, where GetTypeInfo above describes an interface: the kind must be a
  // coclass and the id the one under which the service is created.
  com::ComPtr<IProvideClassInfo> class_info;
  ASSERT_EQ(script_->QueryInterface(IID_IProvideClassInfo, class_info.put_void()), S_OK);
  com::ComPtr<ITypeInfo> coclass;
  ASSERT_EQ(class_info->GetClassInfo(coclass.put()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  EXPECT_TRUE(attr->guid == CLSID_FileSystemObject);
  coclass->ReleaseTypeAttr(attr);
}

TEST_F(ScriptObjectsTest, CreateFolderAndTheFoldersItemsAdd) {
  com::ComPtr<IFolder> made;
  ASSERT_EQ(script_->CreateFolder(path_text(at("new")).get(), made.put()), S_OK);
  EXPECT_EQ(path_of(made.get()), shown(at("new")));
  EXPECT_TRUE(fails_with(script_->CreateFolder(path_text(at("new")).get(), made.put()),
                         CTL_E_FILEALREADYEXISTS, u"File already exists"));
  // Only the last folder of a path is made; a missing parent is an error and is not created along
  // the way.
  EXPECT_TRUE(fails_with(script_->CreateFolder(path_text(at("missing/new")).get(), made.put()),
                         CTL_E_PATHNOTFOUND, u"Path not found"));

  com::ComPtr<IFolderCollection> folders;
  ASSERT_EQ(script_folder(root_)->get_SubFolders(folders.put()), S_OK);
  com::ComPtr<IFolder> added;
  ASSERT_EQ(folders->Add(com::Bstr(u"added").get(), added.put()), S_OK);
  EXPECT_EQ(path_of(added.get()), shown(at("added")));
  EXPECT_TRUE(fails_with(folders->Add(com::Bstr(u"added").get(), added.put()),
                         CTL_E_FILEALREADYEXISTS, u"File already exists"));
  // Add takes a name, not a path. The folder a does not exist either, yet the answer is a bad name
  // and not a missing path, so the name is judged first.
  EXPECT_TRUE(fails_with(folders->Add(com::Bstr(u"a/b").get(), added.put()),
                         CTL_E_BADFILENAMEORNUMBER, u"Bad file name or number"));
}

TEST_F(ScriptObjectsTest, CountAndItemListAfreshAndTakeNames) {
  make_folder(at("d"));
  write_file(at("d/one"));
  make_folder(at("d/sub"));
  auto d = script_folder(at("d"));
  com::ComPtr<IFileCollection> files;
  com::ComPtr<IFolderCollection> folders;
  ASSERT_EQ(d->get_Files(files.put()), S_OK);
  ASSERT_EQ(d->get_SubFolders(folders.put()), S_OK);
  LONG count = 0;
  ASSERT_EQ(files->get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);
  write_file(at("d/two"));
  ASSERT_EQ(files->get_Count(&count), S_OK);
  EXPECT_EQ(count, 2);  // made after the collection was got
  ASSERT_EQ(folders->get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);

  com::ComPtr<IFile> two;
  ASSERT_EQ(files->get_Item(key(u"two").raw(), two.put()), S_OK);
  EXPECT_EQ(path_of(two.get()), shown(at("d/two")));
  com::ComPtr<IFolder> sub;
  ASSERT_EQ(folders->get_Item(key(u"sub").raw(), sub.put()), S_OK);
  EXPECT_EQ(path_of(sub.get()), shown(at("d/sub")));
  // A name of the other kind, a missing one, and one that would leave the folder.
  EXPECT_TRUE(fails_with(files->get_Item(key(u"sub").raw(), two.put()), CTL_E_FILENOTFOUND,
                         u"File not found"));
  EXPECT_TRUE(fails_with(folders->get_Item(key(u"one").raw(), sub.put()), CTL_E_PATHNOTFOUND,
                         u"Path not found"));
  EXPECT_TRUE(fails_with(files->get_Item(key(u"nothing").raw(), two.put()), CTL_E_FILENOTFOUND,
                         u"File not found"));
  // This path would lead back to d/one, which exists, so the refusal is about the form of the name
  // and not about a missing file.
  EXPECT_TRUE(fails_with(files->get_Item(key(u"../d/one").raw(), two.put()),
                         CTL_E_BADFILENAMEORNUMBER, u"Bad file name or number"));
  // The two dots alone get another code than a name with a separator in it.
  EXPECT_TRUE(fails_with(folders->get_Item(key(u"..").raw(), sub.put()), CTL_E_ILLEGALFUNCTIONCALL,
                         u"Invalid procedure call or argument"));
}

// The enumerator is taken before anything changes, and must hand out just the four files of that
// moment. The collection keeps no such list, so its count at the end sees the folder as it is
// then.
TEST_F(ScriptObjectsTest, AnEnumeratorKeepsItsListWhileItsItemsAreDeleted) {
  make_folder(at("d"));
  for (const char* name : {"a", "b", "c", "d"}) write_file(at(std::string("d/") + name));
  com::ComPtr<IFileCollection> files;
  ASSERT_EQ(script_folder(at("d"))->get_Files(files.put()), S_OK);
  auto e = enumerator_of(files.get());
  std::vector<std::string> deleted;
  VARIANT v;
  while (e->Next(1, &v, nullptr) == S_OK) {
    com::ComPtr<IFile> f;
    ASSERT_EQ(v.pdispVal->QueryInterface(IID_IFile, f.put_void()), S_OK);
    // f holds its own reference, so the variant can go before the file is deleted.
    VariantClear(&v);
    com::Bstr name;
    ASSERT_EQ(f->get_Name(name.put()), S_OK);
    ASSERT_EQ(f->Delete(VARIANT_FALSE), S_OK);
    deleted.push_back(bytes_of(name.get()));
    // An enumerator that read the folder as it went could meet new-a, delete it, make new-new-a
    // and so go on without end.
    write_file(at("d/new-" + deleted.back()));  // not in the list it keeps
  }
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted, (std::vector<std::string>{"a", "b", "c", "d"}));
  LONG count = 0;
  ASSERT_EQ(files->get_Count(&count), S_OK);
  EXPECT_EQ(count, 4);  // the new ones
}

TEST_F(ScriptObjectsTest, EnumeratorsSkipResetAndCloneWithTheirPosition) {
  make_folder(at("d"));
  for (const char* name : {"a", "b", "c"}) make_folder(at(std::string("d/") + name));
  com::ComPtr<IFolderCollection> folders;
  ASSERT_EQ(script_folder(at("d"))->get_SubFolders(folders.put()), S_OK);
  auto e = enumerator_of(folders.get());
  EXPECT_EQ(names_from<IFolder>(e.get()), (std::vector<std::string>{"a", "b", "c"}));
  // names_from has used up the list, so the position goes back to the start before the skips are
  // counted.
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Skip(3), S_OK);
  // Skip(3) passes all three folders and succeeds; one more finds nothing left and answers
  // S_FALSE.
  EXPECT_EQ(e->Skip(1), S_FALSE);
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Skip(2), S_OK);
  com::ComPtr<IEnumVARIANT> clone;
  ASSERT_EQ(e->Clone(clone.put()), S_OK);
  // The clone starts where e stood: after Skip(2) of three folders, one is left.
  EXPECT_EQ(names_from<IFolder>(clone.get()).size(), 1u);
  // Several at once: fewer than asked for at the end.
  EXPECT_EQ(e->Reset(), S_OK);
  VARIANT items[5];
  ULONG fetched = 0;
  EXPECT_EQ(e->Next(5, items, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 3u);
  // Only the first three entries were filled. The other two are uninitialised, and clearing them
  // would act on garbage.
  for (ULONG i = 0; i < fetched; ++i) VariantClear(&items[i]);
}

TEST_F(ScriptObjectsTest, FilesAndFoldersRenameAndKnowTheirParents) {
  make_folder(at("d"));
  write_file(at("d/f.txt"), "x");
  write_file(at("d/other"));
  auto f = script_file(at("d/f.txt"));
  com::Bstr name, short_name;
  ASSERT_EQ(f->get_Name(name.put()), S_OK);
  ASSERT_EQ(f->get_ShortName(short_name.put()), S_OK);
  EXPECT_EQ(name.view(), u"f.txt");
  EXPECT_EQ(short_name.view(), u"f.txt");

  // Renames on disk, and the object follows: its path is d/g.txt afterwards, and the calls below
  // work on that file.
  ASSERT_EQ(f->put_Name(com::Bstr(u"g.txt").get()), S_OK);
  EXPECT_FALSE(exists(at("d/f.txt")));
  EXPECT_EQ(read_file(at("d/g.txt")), "x");
  EXPECT_EQ(path_of(f.get()), shown(at("d/g.txt")));
  // A plain rename() would replace the file of that name without a word. Here it is refused, and
  // the check on d/other below shows that its content was not replaced by "x".
  EXPECT_TRUE(fails_with(f->put_Name(com::Bstr(u"other").get()), CTL_E_FILEALREADYEXISTS,
                         u"File already exists"));
  EXPECT_TRUE(fails_with(f->put_Name(com::Bstr(u"..\\up").get()), CTL_E_BADFILENAMEORNUMBER,
                         u"Bad file name or number"));
  EXPECT_EQ(read_file(at("d/other")), "");

  com::ComPtr<IFolder> parent;
  ASSERT_EQ(f->get_ParentFolder(parent.put()), S_OK);
  EXPECT_EQ(path_of(parent.get()), shown(at("d")));
  // Renames the folder that holds g.txt, so the file is now e/g.txt. The path of f is not asked
  // for again after this.
  ASSERT_EQ(parent->put_Name(com::Bstr(u"e").get()), S_OK);
  EXPECT_TRUE(exists(at("e/g.txt")));
  EXPECT_EQ(path_of(parent.get()), shown(at("e")));

  auto root = script_folder("C:\\");
  com::ComPtr<IFolder> none;
  // A root has no parent, which is no error: the call succeeds and hands out null, so callers must
  // test the pointer as well as the status.
  ASSERT_EQ(root->get_ParentFolder(none.put()), S_OK);
  EXPECT_EQ(none, nullptr);
  EXPECT_TRUE(fails_with(root->put_Name(com::Bstr(u"x").get()), CTL_E_PERMISSIONDENIED,
                         u"Permission denied"));
}

TEST_F(ScriptObjectsTest, AFilesAndAFoldersCopyMoveAndDeleteNeverExpandWildcards) {
  make_folder(at("src"));
  make_folder(at("dst"));
  // The star is an ordinary character in a file name here. Taken as a pattern, "a*" would match ab
  // as well, so ab shows whether a call expanded it.
  write_file(at("src/a*"), "star");
  write_file(at("src/ab"), "other");
  auto f = script_file(at("src/a*"));
  // The slash at the end means into the folder, under the same name. The Move below gives a full
  // name instead, and so renames the file too.
  ASSERT_EQ(f->Copy(path_text(at("dst") + "/").get(), VARIANT_TRUE), S_OK);
  EXPECT_EQ(read_file(at("dst/a*")), "star");
  EXPECT_FALSE(exists(at("dst/ab")));
  ASSERT_EQ(f->Move(path_text(at("dst/moved")).get()), S_OK);
  EXPECT_EQ(path_of(f.get()), shown(at("dst/moved")));
  EXPECT_FALSE(exists(at("src/a*")));
  // The object followed the move, so this deletes dst/moved. It outlives its file: the second
  // Delete is answered with a plain file not found.
  ASSERT_EQ(f->Delete(VARIANT_FALSE), S_OK);
  EXPECT_FALSE(exists(at("dst/moved")));
  EXPECT_TRUE(fails_with(f->Delete(VARIANT_FALSE), CTL_E_FILENOTFOUND, u"File not found"));
  EXPECT_TRUE(exists(at("src/ab")));

  auto d = script_folder(at("src"));
  // The target does not exist, so it becomes the copy itself and the file is copy/ab, not
  // copy/src/ab. With the separator at its end, the Move below puts the folder inside dst, as
  // dst/src.
  ASSERT_EQ(d->Copy(path_text(at("copy")).get(), VARIANT_TRUE), S_OK);
  EXPECT_EQ(read_file(at("copy/ab")), "other");
  ASSERT_EQ(d->Move(path_text(at("dst") + "\\").get()), S_OK);
  EXPECT_EQ(path_of(d.get()), shown(at("dst/src")));
  ASSERT_EQ(d->Delete(VARIANT_TRUE), S_OK);
  EXPECT_FALSE(exists(at("dst/src")));
}

TEST_F(ScriptObjectsTest, FolderAttributesAndDatesForScripts) {
  make_folder(at("d"));
  auto d = script_folder(at("d"));
  ASSERT_EQ(d->put_Attributes(Hidden | ReadOnly), S_OK);
  LONG attributes = 0;
  ASSERT_EQ(d->get_Attributes(&attributes), S_OK);
  // Directory was not among the bits put; it is reported because the item is a folder.
  EXPECT_EQ(attributes, Directory | Hidden | ReadOnly);
  ASSERT_EQ(d->put_Attributes(Normal), S_OK);
  DATE modified = 0;
  ASSERT_EQ(d->get_DateLastModified(&modified), S_OK);
  // A DATE counts days from 30 December 1899, so 40000 is 6 July 2009.
  EXPECT_GT(modified, 40000.0);  // after 2009
}

TEST_F(ScriptObjectsTest, SpecialFoldersAndFileVersions) {
  com::ComPtr<IFolder> folder;
  // A lambda called at once, so that the changed TMPDIR lasts for this one call. It returns the
  // status because an ASSERT inside would leave only the lambda and not the test.
  const HRESULT temporary = [&] {
    ScopedEnv tmpdir("TMPDIR", root_);
    return script_->GetSpecialFolder(TemporaryFolder, folder.put());
  }();
  ASSERT_EQ(temporary, S_OK);
  EXPECT_EQ(path_of(folder.get()), shown(root_));
  ASSERT_EQ(script_->GetSpecialFolder(WindowsFolder, folder.put()), S_OK);
  EXPECT_EQ(path_of(folder.get()), "C:\\usr");
  ASSERT_EQ(script_->GetSpecialFolder(SystemFolder, folder.put()), S_OK);
  EXPECT_EQ(path_of(folder.get()).substr(0, 10), "C:\\usr\\lib");
  EXPECT_TRUE(fails_with(script_->GetSpecialFolder(3, folder.put()), CTL_E_ILLEGALFUNCTIONCALL,
                         u"Invalid procedure call or argument"));

  com::Bstr version;
  write_file(at("plain"), "not a library");
  // A file without a version is no error and gives an empty text; only a missing file fails.
  ASSERT_EQ(script_->GetFileVersion(path_text(at("plain")).get(), version.put()), S_OK);
  EXPECT_EQ(version.view(), u"");
  EXPECT_TRUE(fails_with(script_->GetFileVersion(path_text(at("none")).get(), version.put()),
                         CTL_E_FILENOTFOUND, u"File not found"));
  // The last check needs a built library. It stands at the end because GTEST_SKIP leaves the test
  // at once, and the checks above have run by then.
  const char* build = std::getenv("OSTREL_BUILD_DIR");
  if (!build) GTEST_SKIP() << "OSTREL_BUILD_DIR names no build";
  const std::string ocx = std::string(build) + "/lib/Quorvane.ocx";
  if (!exists(ocx)) GTEST_SKIP() << ocx << " is not built";
  ASSERT_EQ(script_->GetFileVersion(path_text(ocx).get(), version.put()), S_OK);
  EXPECT_EQ(version.view(), u"10.0.0.0");
}

}  // namespace
}  // namespace ostrel::scripting::testing
