// The six path texts in the container's property bag. The save order puts FileName before
// FolderName, and saved bags depend on these keys, so neither may change.
#include "control/core/quorvane.h"

namespace ostrel::control {

namespace {
Variant empty_text() {
  return Variant::text(std::u16string_view(u""));
}
// A failing read or a value without a text form throws, so the load stops at that key with
// the keys before it already applied.
Bstr read_text(forms::PropertyBag& bag, std::u16string_view key) {
  return bag.ReadProperty(key, empty_text()).to_text();
}
void write_text(forms::PropertyBag& bag, std::u16string_view key, const Bstr& text) {
  bag.WriteProperty(key, Variant::text(Bstr(text.view())), empty_text());
}
}  // namespace

void Quorvane::WriteProperties(forms::PropertyBag& bag) {
  write_text(bag, u"m_FileName", FileName);
  write_text(bag, u"m_FolderName", FolderName);
  write_text(bag, u"m_FileCopyReceiver", FileCopyReceiver);
  write_text(bag, u"m_FolderCopyReceiver", FolderCopyReceiver);
  write_text(bag, u"m_FileMoveReceiver", FileMoveReceiver);
  write_text(bag, u"m_FolderMoveReceiver", FolderMoveReceiver);
}

void Quorvane::ReadProperties(forms::PropertyBag& bag) {
  FileName = read_text(bag, u"m_FileName");
  FolderName = read_text(bag, u"m_FolderName");
  FileCopyReceiver = read_text(bag, u"m_FileCopyReceiver");
  FolderCopyReceiver = read_text(bag, u"m_FolderCopyReceiver");
  FileMoveReceiver = read_text(bag, u"m_FileMoveReceiver");
  FolderMoveReceiver = read_text(bag, u"m_FolderMoveReceiver");
}

}  // namespace ostrel::control
