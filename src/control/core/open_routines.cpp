// The routines through which every member reaches the item its path names. An empty path is
// no failure: the user is told and the caller goes on.
#include "control/core/quorvane.h"
#include "control/core/service_calls.h"

namespace ostrel::control {

void Quorvane::OpenFileObject() {
  if (FileName.empty()) {
    MsgBox(u"Вы не задали файл FileName");
    return;
  }
  RenewFileService();
  CurrentFile = calls::GetFile(service(), FileName);
}

void Quorvane::OpenFolderObject() {
  if (FolderName.empty()) {
    MsgBox(u"Вы не задали каталог FolderName");
    return;
  }
  RenewFileService();
  CurrentFolder = calls::GetFolder(service(), calls::WithBackslash(FolderName));
}

}  // namespace ostrel::control
