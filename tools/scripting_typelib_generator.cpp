// Writes the type library of the file-system service: ostrel-scripting-typelib-gen OUTPUT.tlb
// OUTPUT.cpp. The .tlb becomes ostrel-scripting.so's TYPELIB 1 resource (for registration and
// the inspection commands); the .cpp holds the same bytes for the objects, which load their
// descriptions from memory wherever their code is linked (the library, or a test program that
// carries the control's resources as well).
//
// Its types, in the order the service's objects look them up (type_information.h): the dual
// interfaces IFileSystem3, the FileSystemObject class, IDrive, IDriveCollection, IFile,
// IFileCollection, IFolder, IFolderCollection and ITextStream, then the enums. Each
// interface's functions are listed here in the order of its C++ declaration
// (scripting_objects.h, text_stream.h), a property's get before its put, in consecutive
// function-table slots after IDispatch's.
#include <fstream>
#include <iostream>
#include <string>
#include <utility>

#include "ostrel/com/error.h"
#include "ostrel/com/typelib.h"
#include "ostrel/com/typelib_model.h"
#include "ostrel/fs/file_system.h"
#include "ostrel/scripting/scripting_objects.h"
#include "ostrel/scripting/text_stream.h"
#include "ostrel/scripting/type_information.h"

namespace {

using Model = ostrel::com::TypeLibraryModel;
using Value = ostrel::com::TypeLibraryValue;
using ostrel::scripting::ScriptingType;

constexpr WORD kIDispatchSlots = 7;

OSTREL_IID(GUID_IOMode, 0xFB4D6C10, 0x3689, 0x4390, 0x91, 0xE0, 0x0E, 0xBA, 0x6B, 0x40, 0x76, 0xF1);
OSTREL_IID(GUID_Tristate, 0x57D12DE1, 0x575F, 0x4925, 0x80, 0xD5, 0xD2, 0x98, 0x00, 0xD5, 0x58,
           0x3C);
OSTREL_IID(GUID_SpecialFolderConst, 0x8BC80619, 0xE8DA, 0x4A18, 0x92, 0x07, 0x5E, 0xD1, 0x97, 0x48,
           0xB1, 0xB0);
OSTREL_IID(GUID_DriveTypeConst, 0x7AE9A8B7, 0xFFDC, 0x4E9A, 0xA7, 0x22, 0x07, 0xF3, 0xBF, 0xBA,
           0x10, 0x83);
OSTREL_IID(GUID_FileAttribute, 0x7318CE88, 0x096F, 0x4A04, 0xA4, 0x23, 0x67, 0xB2, 0xC9, 0x6D, 0xD3,
           0xFC);
OSTREL_IID(GUID_StandardStreamTypes, 0xAB003DDD, 0x9EF9, 0x48CF, 0x86, 0x32, 0xB1, 0xA7, 0x65, 0x1E,
           0x7A, 0xA1);

// The enums follow the interfaces.
enum Enum : uint32_t {
  kIOMode = ostrel::scripting::kScriptingInterfaceCount,
  kTristate,
  kSpecialFolderConst,
  kDriveTypeConst,
  kFileAttribute,
  kStandardStreamTypes,
};

constexpr uint32_t index_of(ScriptingType type) {
  return static_cast<uint32_t>(type);
}

Model::Param in(VARTYPE vt, const char16_t* name) {
  return Model::Param(vt, VT_EMPTY, PARAMFLAG_FIN, name);
}
Model::Param in_enum(uint32_t type, const char16_t* name) {
  return Model::Param(VT_USERDEFINED, VT_EMPTY, PARAMFLAG_FIN, name, Model::local(type));
}
Value integer(VARTYPE vt, int64_t v) {
  Value r;
  r.vt = vt;
  r.integer = v;
  return r;
}
Value boolean(bool v) {
  return integer(VT_BOOL, v ? -1 : 0);
}
Value text(const char16_t* s) {
  Value r;
  r.vt = VT_BSTR;
  r.text = s;
  return r;
}
Model::Param defaulted(Model::Param p, Value v) {
  p.flags |= PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;
  p.default_value = std::move(v);
  return p;
}
Model::Param retval(VARTYPE pointee) {
  return Model::Param(VT_PTR, pointee, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, u"result");
}
Model::Param retval_enum(uint32_t type) {
  return Model::Param(VT_PTR, VT_USERDEFINED, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, u"result",
                      Model::local(type));
}
Model::Param retval_object(ScriptingType type) {
  return Model::Param(VT_PTR, VT_PTR, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, u"result",
                      Model::local(index_of(type)));
}

// One dual interface, its functions added in function-table order.
struct Interface {
  Model::Type type;
  SHORT slot = kIDispatchSlots;
  MEMBERID next_id = 1;

  Interface(const IID& iid, const char16_t* name, const char16_t* doc) {
    type.guid = iid;
    type.kind = TKIND_DISPATCH;
    type.flags =
        TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FNONEXTENSIBLE;
    type.major = 1;
    type.name = name;
    type.doc = doc;
    type.inherited_slots = kIDispatchSlots;
    type.impls.push_back({Model::external(0), 0});  // IDispatch
  }
  Model::Function& add(MEMBERID id, INVOKEKIND kind, const char16_t* name,
                       std::vector<Model::Param> params, const char16_t* doc) {
    Model::Function f;
    f.memid = id;
    f.invkind = kind;
    f.vtable_offset = static_cast<SHORT>(slot++ * sizeof(void*));
    f.name = name;
    f.doc = doc;
    f.params = std::move(params);
    type.functions.push_back(std::move(f));
    return type.functions.back();
  }
  // A member with an identifier of its own; a property's put takes its get's.
  void method(const char16_t* name, std::vector<Model::Param> params, const char16_t* doc) {
    add(next_id++, INVOKE_FUNC, name, std::move(params), doc);
  }
  void get(const char16_t* name, Model::Param result, const char16_t* doc) {
    add(next_id++, INVOKE_PROPERTYGET, name, {std::move(result)}, doc);
  }
  void put(const char16_t* name, Model::Param value, const char16_t* doc) {
    add(next_id - 1, INVOKE_PROPERTYPUT, name, {std::move(value)}, doc);
  }
  void default_get(const char16_t* name, std::vector<Model::Param> params, const char16_t* doc) {
    add(DISPID_VALUE, INVOKE_PROPERTYGET, name, std::move(params), doc);
  }
  void new_enum() {
    add(DISPID_NEWENUM, INVOKE_PROPERTYGET, u"_NewEnum", {retval(VT_UNKNOWN)},
        u"An enumerator of the items, listed once")
        .flags = FUNCFLAG_FRESTRICTED | FUNCFLAG_FHIDDEN;
  }
};

Model::Type enumeration(const GUID& guid, const char16_t* name,
                        std::vector<std::pair<const char16_t*, LONG>> values) {
  Model::Type t;
  t.guid = guid;
  t.kind = TKIND_ENUM;
  t.major = 1;
  t.name = name;
  MEMBERID id = 0x40000000;
  for (auto [member, value] : values) {
    Model::Variable v;
    v.memid = id++;
    v.name = member;
    v.value = integer(VT_I4, value);
    t.variables.push_back(std::move(v));
  }
  return t;
}

Model::Type file_system() {
  Interface i(IID_IFileSystem3, u"IFileSystem3", u"The file-system service");
  const auto path = [] { return in(VT_BSTR, u"path"); };
  i.get(u"Drives", retval_object(ScriptingType::kDriveCollection), u"The drives of the table");
  i.method(u"BuildPath", {path(), in(VT_BSTR, u"name"), retval(VT_BSTR)},
           u"A path and a name joined");
  i.method(u"GetDriveName", {path(), retval(VT_BSTR)}, u"The drive part of a path");
  i.method(u"GetParentFolderName", {path(), retval(VT_BSTR)}, u"A path less its last component");
  i.method(u"GetFileName", {in(VT_BSTR, u"pathspec"), retval(VT_BSTR)},
           u"The last component of a path");
  i.method(u"GetBaseName", {path(), retval(VT_BSTR)}, u"The last component less its extension");
  i.method(u"GetExtensionName", {path(), retval(VT_BSTR)}, u"The extension of the last component");
  i.method(u"GetAbsolutePathName", {in(VT_BSTR, u"pathspec"), retval(VT_BSTR)},
           u"The complete path from the drive's root");
  i.method(u"GetTempName", {retval(VT_BSTR)}, u"A random name for a temporary item");
  i.method(u"DriveExists", {in(VT_BSTR, u"drivespec"), retval(VT_BOOL)},
           u"Whether the drive is mapped");
  i.method(u"FileExists", {in(VT_BSTR, u"filespec"), retval(VT_BOOL)}, u"Whether the file exists");
  i.method(u"FolderExists", {in(VT_BSTR, u"folderspec"), retval(VT_BOOL)},
           u"Whether the folder exists");
  i.method(u"GetDrive", {in(VT_BSTR, u"drivespec"), retval_object(ScriptingType::kDrive)},
           u"The drive of a letter");
  i.method(u"GetFile", {in(VT_BSTR, u"filespec"), retval_object(ScriptingType::kFile)},
           u"The file at a path");
  i.method(u"GetFolder", {in(VT_BSTR, u"folderspec"), retval_object(ScriptingType::kFolder)},
           u"The folder at a path");
  i.method(u"GetSpecialFolder",
           {in_enum(kSpecialFolderConst, u"folderspec"), retval_object(ScriptingType::kFolder)},
           u"The system's, the libraries' or the temporary folder");
  i.method(u"DeleteFile",
           {in(VT_BSTR, u"filespec"), defaulted(in(VT_BOOL, u"force"), boolean(false))},
           u"Deletes files; wildcards in the last component");
  i.method(u"DeleteFolder",
           {in(VT_BSTR, u"folderspec"), defaulted(in(VT_BOOL, u"force"), boolean(false))},
           u"Deletes folders with their contents; wildcards in the last component");
  i.method(u"MoveFile", {in(VT_BSTR, u"source"), in(VT_BSTR, u"destination")},
           u"Moves files; wildcards in the last component");
  i.method(u"MoveFolder", {in(VT_BSTR, u"source"), in(VT_BSTR, u"destination")},
           u"Moves folders; wildcards in the last component");
  i.method(u"CopyFile",
           {in(VT_BSTR, u"source"), in(VT_BSTR, u"destination"),
            defaulted(in(VT_BOOL, u"overwrite"), boolean(true))},
           u"Copies files; wildcards in the last component");
  i.method(u"CopyFolder",
           {in(VT_BSTR, u"source"), in(VT_BSTR, u"destination"),
            defaulted(in(VT_BOOL, u"overwrite"), boolean(true))},
           u"Copies folders with their contents; wildcards in the last component");
  i.method(u"CreateFolder", {in(VT_BSTR, u"foldername"), retval_object(ScriptingType::kFolder)},
           u"Creates a folder");
  i.method(u"CreateTextFile",
           {in(VT_BSTR, u"filename"), defaulted(in(VT_BOOL, u"overwrite"), boolean(true)),
            defaulted(in(VT_BOOL, u"unicode"), boolean(false)),
            retval_object(ScriptingType::kTextStream)},
           u"Creates a text file for writing");
  i.method(u"OpenTextFile",
           {in(VT_BSTR, u"filename"), defaulted(in_enum(kIOMode, u"iomode"), integer(VT_I4, 1)),
            defaulted(in(VT_BOOL, u"create"), boolean(false)),
            defaulted(in_enum(kTristate, u"format"), integer(VT_I4, 0)),
            retval_object(ScriptingType::kTextStream)},
           u"Opens a text file");
  i.method(u"GetStandardStream",
           {in_enum(kStandardStreamTypes, u"standardStreamType"),
            defaulted(in(VT_BOOL, u"unicode"), boolean(false)),
            retval_object(ScriptingType::kTextStream)},
           u"One of the process's standard streams");
  i.method(u"GetFileVersion", {in(VT_BSTR, u"pathspec"), retval(VT_BSTR)},
           u"The file version of a library's version record");
  return std::move(i.type);
}

Model::Type drive() {
  Interface i(IID_IDrive, u"IDrive", u"A drive of the drive table");
  i.default_get(u"Path", {retval(VT_BSTR)}, u"The letter and a colon");
  i.get(u"DriveLetter", retval(VT_BSTR), u"The letter");
  i.get(u"ShareName", retval(VT_BSTR), u"The share of a network drive");
  i.get(u"DriveType", retval_enum(kDriveTypeConst), u"The kind of drive");
  i.get(u"RootFolder", retval_object(ScriptingType::kFolder), u"The drive's root folder");
  i.get(u"AvailableSpace", retval(VT_VARIANT), u"Bytes available to the user");
  i.get(u"FreeSpace", retval(VT_VARIANT), u"Bytes free");
  i.get(u"TotalSize", retval(VT_VARIANT), u"Bytes in all");
  i.get(u"VolumeName", retval(VT_BSTR), u"The file system's label");
  i.put(u"VolumeName", in(VT_BSTR, u"name"), u"The file system's label");
  i.get(u"FileSystem", retval(VT_BSTR), u"The kind of file system");
  i.get(u"SerialNumber", retval(VT_I4), u"The file system's serial number");
  i.get(u"IsReady", retval(VT_BOOL), u"Whether the drive's folder is there");
  return std::move(i.type);
}

Model::Type collection(const IID& iid, const char16_t* name, const char16_t* doc,
                       ScriptingType item, bool with_add) {
  Interface i(iid, name, doc);
  if (with_add)
    i.method(u"Add", {in(VT_BSTR, u"name"), retval_object(item)}, u"Creates a folder in it");
  i.default_get(u"Item", {in(VT_VARIANT, u"key"), retval_object(item)}, u"The item of a name");
  i.new_enum();
  i.get(u"Count", retval(VT_I4), u"The number of items, listed now");
  return std::move(i.type);
}

// The members that files and folders share, up to Type.
void item_members(Interface& i, bool file) {
  i.default_get(u"Path", {retval(VT_BSTR)}, u"The path");
  i.get(u"Name", retval(VT_BSTR), u"The name");
  i.put(u"Name", in(VT_BSTR, u"name"), u"Renames the item");
  i.get(u"ShortPath", retval(VT_BSTR), u"The path (the same as Path)");
  i.get(u"ShortName", retval(VT_BSTR), u"The name (the same as Name)");
  i.get(u"Drive", retval_object(ScriptingType::kDrive), u"The drive that holds it");
  i.get(u"ParentFolder", retval_object(ScriptingType::kFolder), u"The folder that holds it");
  i.get(u"Attributes", retval_enum(kFileAttribute), u"The attributes");
  i.put(u"Attributes", in_enum(kFileAttribute, u"attributes"), u"Sets the attributes");
  i.get(u"DateCreated", retval(VT_DATE), u"When it was made");
  i.get(u"DateLastModified", retval(VT_DATE), u"When it last changed");
  i.get(u"DateLastAccessed", retval(VT_DATE), u"When it was last read");
  if (file) i.get(u"Size", retval(VT_VARIANT), u"The size in bytes");
  i.get(u"Type", retval(VT_BSTR), u"The kind of item");
  i.method(u"Delete", {defaulted(in(VT_BOOL, u"force"), boolean(false))}, u"Deletes it");
  i.method(u"Copy",
           {in(VT_BSTR, u"destination"), defaulted(in(VT_BOOL, u"overwrite"), boolean(true))},
           u"Copies it");
  i.method(u"Move", {in(VT_BSTR, u"destination")}, u"Moves it");
}

Model::Type file() {
  Interface i(IID_IFile, u"IFile", u"A file");
  item_members(i, true);
  i.method(u"OpenAsTextStream",
           {defaulted(in_enum(kIOMode, u"iomode"), integer(VT_I4, 1)),
            defaulted(in_enum(kTristate, u"format"), integer(VT_I4, 0)),
            retval_object(ScriptingType::kTextStream)},
           u"Opens the file as a text stream");
  return std::move(i.type);
}

Model::Type folder() {
  Interface i(IID_IFolder, u"IFolder", u"A folder");
  item_members(i, false);
  i.get(u"IsRootFolder", retval(VT_BOOL), u"Whether it is a drive's root");
  i.get(u"Size", retval(VT_VARIANT), u"The bytes of every file in its tree");
  i.get(u"SubFolders", retval_object(ScriptingType::kFolderCollection), u"Its folders");
  i.get(u"Files", retval_object(ScriptingType::kFileCollection), u"Its files");
  i.method(u"CreateTextFile",
           {in(VT_BSTR, u"filename"), defaulted(in(VT_BOOL, u"overwrite"), boolean(true)),
            defaulted(in(VT_BOOL, u"unicode"), boolean(false)),
            retval_object(ScriptingType::kTextStream)},
           u"Creates a text file in it");
  return std::move(i.type);
}

Model::Type text_stream() {
  Interface i(IID_ITextStream, u"ITextStream", u"A text file or standard stream");
  i.get(u"Line", retval(VT_I4), u"The line of the next character");
  i.get(u"Column", retval(VT_I4), u"The column of the next character");
  i.get(u"AtEndOfStream", retval(VT_BOOL), u"Whether the stream is at its end");
  i.get(u"AtEndOfLine", retval(VT_BOOL), u"Whether the stream is at a line's end");
  i.method(u"Read", {in(VT_I4, u"characters"), retval(VT_BSTR)}, u"Reads characters");
  i.method(u"ReadLine", {retval(VT_BSTR)}, u"Reads a line");
  i.method(u"ReadAll", {retval(VT_BSTR)}, u"Reads the rest");
  i.method(u"Write", {in(VT_BSTR, u"text")}, u"Writes text");
  i.method(u"WriteLine", {defaulted(in(VT_BSTR, u"text"), text(u""))},
           u"Writes text and a line end");
  i.method(u"WriteBlankLines", {in(VT_I4, u"lines")}, u"Writes line ends");
  i.method(u"Skip", {in(VT_I4, u"characters")}, u"Skips characters");
  i.method(u"SkipLine", {}, u"Skips a line");
  i.method(u"Close", {}, u"Closes the stream");
  return std::move(i.type);
}

Model::Type file_system_class() {
  Model::Type t;
  t.guid = CLSID_FileSystemObject;
  t.kind = TKIND_COCLASS;
  t.flags = TYPEFLAG_FCANCREATE;
  t.major = 1;
  t.name = u"FileSystemObject";
  t.doc = u"The file-system service";
  t.impls.push_back({Model::local(index_of(ScriptingType::kFileSystem)), IMPLTYPEFLAG_FDEFAULT});
  return t;
}

Model scripting_library() {
  Model m;
  m.libid = LIBID_Scripting;
  m.major = 1;
  m.minor = 0;
  m.name = u"Scripting";
  m.doc = u"Ostrel's file-system service";
  m.imports.push_back({LIBID_stdole2, 2, 0, u"stdole"});
  m.externals.push_back({0, IID_IDispatch, TKIND_INTERFACE, kIDispatchSlots, u"IDispatch"});
  m.types.resize(kStandardStreamTypes + 1);
  m.types[index_of(ScriptingType::kFileSystem)] = file_system();
  m.types[index_of(ScriptingType::kFileSystemClass)] = file_system_class();
  m.types[index_of(ScriptingType::kDrive)] = drive();
  m.types[index_of(ScriptingType::kDriveCollection)] = collection(
      IID_IDriveCollection, u"IDriveCollection", u"The drives", ScriptingType::kDrive, false);
  m.types[index_of(ScriptingType::kFile)] = file();
  m.types[index_of(ScriptingType::kFileCollection)] = collection(
      IID_IFileCollection, u"IFileCollection", u"A folder's files", ScriptingType::kFile, false);
  m.types[index_of(ScriptingType::kFolder)] = folder();
  m.types[index_of(ScriptingType::kFolderCollection)] =
      collection(IID_IFolderCollection, u"IFolderCollection", u"A folder's folders",
                 ScriptingType::kFolder, true);
  m.types[index_of(ScriptingType::kTextStream)] = text_stream();
  m.types[kIOMode] = enumeration(GUID_IOMode, u"IOMode",
                                 {{u"ForReading", 1}, {u"ForWriting", 2}, {u"ForAppending", 8}});
  m.types[kTristate] =
      enumeration(GUID_Tristate, u"Tristate",
                  {{u"TristateTrue", -1}, {u"TristateFalse", 0}, {u"TristateUseDefault", -2}});
  m.types[kSpecialFolderConst] =
      enumeration(GUID_SpecialFolderConst, u"SpecialFolderConst",
                  {{u"WindowsFolder", 0}, {u"SystemFolder", 1}, {u"TemporaryFolder", 2}});
  m.types[kDriveTypeConst] = enumeration(GUID_DriveTypeConst, u"DriveTypeConst",
                                         {{u"UnknownType", 0},
                                          {u"Removable", 1},
                                          {u"Fixed", 2},
                                          {u"Remote", 3},
                                          {u"CDRom", 4},
                                          {u"RamDisk", 5}});
  m.types[kFileAttribute] = enumeration(GUID_FileAttribute, u"FileAttribute",
                                        {{u"Normal", 0},
                                         {u"ReadOnly", 1},
                                         {u"Hidden", 2},
                                         {u"System", 4},
                                         {u"Volume", 8},
                                         {u"Directory", 16},
                                         {u"Archive", 32},
                                         {u"Alias", 64},
                                         {u"Compressed", 128}});
  m.types[kStandardStreamTypes] = enumeration(GUID_StandardStreamTypes, u"StandardStreamTypes",
                                              {{u"StdIn", 0}, {u"StdOut", 1}, {u"StdErr", 2}});
  return m;
}

std::string source_for(const std::vector<uint8_t>& bytes) {
  std::string out =
      "// Generated by ostrel-scripting-typelib-gen. Do not edit.\n"
      "#include <cstddef>\n"
      "namespace ostrel::scripting {\n"
      "extern const unsigned char kScriptingTypeLibrary[];\n"
      "extern const size_t kScriptingTypeLibrarySize;\n"
      "alignas(16) const unsigned char kScriptingTypeLibrary[] = {";
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < bytes.size(); ++i) {
    out += i % 16 == 0 ? "\n    " : " ";
    out += "0x";
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0xF];
    out += ",";
  }
  out += "\n};\nconst size_t kScriptingTypeLibrarySize = " + std::to_string(bytes.size()) +
         ";\n}  // namespace ostrel::scripting\n";
  return out;
}

bool write_file(const char* path, const char* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  out.close();
  if (!out) std::cerr << "ostrel-scripting-typelib-gen: cannot write " << path << "\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: ostrel-scripting-typelib-gen OUTPUT.tlb OUTPUT.cpp\n";
    return 2;
  }
  try {
    std::vector<uint8_t> bytes = ostrel::com::encode_type_library(scripting_library());
    const std::string source = source_for(bytes);
    if (!write_file(argv[1], reinterpret_cast<const char*>(bytes.data()), bytes.size()) ||
        !write_file(argv[2], source.data(), source.size()))
      return 1;
  } catch (const ostrel::com::ComError& e) {
    std::cerr << "ostrel-scripting-typelib-gen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
