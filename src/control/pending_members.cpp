// Members whose bodies are not built yet. Each fails with E_NOTIMPL, never with a made-up
// answer; a section goes away when its subsystem's own files define the members.
#include "control/quorvane.h"
#include "ostrel/com/error.h"

namespace ostrel::control {
namespace {
[[noreturn]] void not_built() {
  throw com::ComError(E_NOTIMPL, u"Not implemented");
}
}  // namespace

// --- queries: file and folder queries
Variant Quorvane::ShowSizeFile() {
  not_built();
}
Variant Quorvane::FileBt() {
  not_built();
}
Variant Quorvane::FileType() {
  not_built();
}
Variant Quorvane::FName() {
  not_built();
}
Variant Quorvane::DriveFile() {
  not_built();
}
Variant Quorvane::DataCreated() {
  not_built();
}
Variant Quorvane::DataLastAccessed() {
  not_built();
}
Variant Quorvane::DateLastModified() {
  not_built();
}
Variant Quorvane::FileAttributesNumber() {
  not_built();
}
Variant Quorvane::FileAttributesName() {
  not_built();
}
Variant Quorvane::ShowSizeFolder() {
  not_built();
}
Variant Quorvane::FolderType() {
  not_built();
}
Variant Quorvane::FolderAttributes() {
  not_built();
}
Variant Quorvane::FolderBt() {
  not_built();
}
Variant Quorvane::FolderDateCreated() {
  not_built();
}
Variant Quorvane::FolderDateLastAccessed() {
  not_built();
}
Variant Quorvane::DriveFolder() {
  not_built();
}
// --- end queries

// --- attributes: attribute changes
Variant Quorvane::DelAttributesAll() {
  not_built();
}
Variant Quorvane::InstallAttributesArchive() {
  not_built();
}
Variant Quorvane::InstallAttributesReadonly() {
  not_built();
}
Variant Quorvane::InstallAttributesHidden() {
  not_built();
}
Variant Quorvane::InstallAttributesSystem() {
  not_built();
}
Variant Quorvane::DelAttributesArchive() {
  not_built();
}
Variant Quorvane::DelAttributesReadonly() {
  not_built();
}
Variant Quorvane::DelAttributesHidden() {
  not_built();
}
Variant Quorvane::DelAttributesSystem() {
  not_built();
}
void Quorvane::SetFlag(LONG) {
  not_built();
}
void Quorvane::ClearFlag(LONG) {
  not_built();
}
void Quorvane::ClearProtectiveFlags() {
  not_built();
}
// --- end attributes

// --- operations: deletion, copy and move, the tree clear and its tick
Variant Quorvane::DelFile() {
  not_built();
}
Variant Quorvane::DelFolder() {
  not_built();
}
void Quorvane::FileCopy() {
  not_built();
}
void Quorvane::FolderCopy() {
  not_built();
}
void Quorvane::FileMove() {
  not_built();
}
void Quorvane::FolderMove() {
  not_built();
}
void Quorvane::ClearFolderTree(const Bstr&) {
  not_built();
}
void Quorvane::Timer1_Timer() {}
// --- end operations

}  // namespace ostrel::control
