// File identity, size and dates: each member tests that FileName names a file, opens it and
// reads one value through CurrentFile. All unguarded but DriveFile, which drops a failure of
// its drive read after the open.
#include "control/core/quorvane.h"
#include "control/core/service_calls.h"
#include "control/core/skip_mode.h"
#include "control/queries/size_text.h"

namespace ostrel::control {

Variant Quorvane::ShowSizeFile() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  result = Variant::text(control::SizeText(calls::Size(calls::object(CurrentFile))));
  return result;
}

Variant Quorvane::FileBt() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  result = calls::Size(calls::object(CurrentFile));
  return result;
}

Variant Quorvane::FileType() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  result = Variant::text(calls::Type(calls::object(CurrentFile)));
  return result;
}

// The name comes from the service, not the handle; the open still renews both.
Variant Quorvane::FName() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  result = Variant::text(calls::GetFileName(service(), FileName));
  return result;
}

Variant Quorvane::DriveFile() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  SkipMode skip;
  skip.step([&] {
    const auto drive = calls::Drive(calls::object(CurrentFile));
    result = Variant::text(calls::WithBackslash(calls::Path(calls::object(drive))));
  });
  return result;
}

Variant Quorvane::DataCreated() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  result = Variant::date(calls::DateCreated(calls::object(CurrentFile)));
  return result;
}

Variant Quorvane::DataLastAccessed() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  result = Variant::date(calls::DateLastAccessed(calls::object(CurrentFile)));
  return result;
}

Variant Quorvane::DateLastModified() {
  Variant result;
  if (!calls::FileExists(service(), FileName)) return result;
  OpenFileObject();
  result = Variant::date(calls::DateLastModified(calls::object(CurrentFile)));
  return result;
}

}  // namespace ostrel::control
