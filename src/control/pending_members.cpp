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
