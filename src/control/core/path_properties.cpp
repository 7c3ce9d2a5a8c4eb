// The six path properties: a put stores a copy, then tells the container. The notice comes
// after the store, so a container that reads the property on the notice sees the new text.
#include "control/core/quorvane.h"

namespace ostrel::control {

void Quorvane::put_FolderName(BSTR vNew_FolderName) {
  FolderName = Bstr::copy_of(vNew_FolderName);
  PropertyChanged(u"FolderName");
}

void Quorvane::put_FileName(BSTR vNew_FileName) {
  FileName = Bstr::copy_of(vNew_FileName);
  PropertyChanged(u"FileName");
}

void Quorvane::put_FileCopyReceiver(BSTR vNew_FileCopyReceiver) {
  FileCopyReceiver = Bstr::copy_of(vNew_FileCopyReceiver);
  PropertyChanged(u"FileCopyReceiver");
}

void Quorvane::put_FolderCopyReceiver(BSTR vNew_FolderCopyReceiver) {
  FolderCopyReceiver = Bstr::copy_of(vNew_FolderCopyReceiver);
  PropertyChanged(u"FolderCopyReceiver");
}

void Quorvane::put_FileMoveReceiver(BSTR vNew_FileMoveReceiver) {
  FileMoveReceiver = Bstr::copy_of(vNew_FileMoveReceiver);
  PropertyChanged(u"FileMoveReceiver");
}

void Quorvane::put_FolderMoveReceiver(BSTR vNew_FolderMoveReceiver) {
  FolderMoveReceiver = Bstr::copy_of(vNew_FolderMoveReceiver);
  PropertyChanged(u"FolderMoveReceiver");
}

}  // namespace ostrel::control
