// FileExist and FolderExist: the existence members, which also open what they find.
#include "control/core/quorvane.h"
#include "control/core/service_calls.h"

namespace ostrel::control {

Variant Quorvane::FileExist() {
  Variant result;
  if (FileName.empty()) return result;
  RenewFileService();
  if (calls::FileExists(service(), FileName)) {
    CurrentFile = calls::GetFile(service(), FileName);
    result = Variant::boolean(true);
  } else {
    result = Variant::boolean(false);
  }
  return result;
}

Variant Quorvane::FolderExist() {
  Variant result;
  if (FolderName.empty()) return result;
  RenewFileService();
  if (calls::FolderExists(service(), FolderName)) {
    CurrentFolder = calls::GetFolder(service(), calls::WithBackslash(FolderName));
    result = Variant::boolean(true);
  } else {
    result = Variant::boolean(false);
  }
  return result;
}

}  // namespace ostrel::control
