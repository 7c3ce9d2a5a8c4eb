// Folder queries. Three regimes, each visible where it starts:
//   FolderType, FolderAttributes: unguarded throughout;
//   FolderBt, ShowSizeFolder: skip mode from the first step, so a failing existence test goes
//     on into the open, and a failing open reads through the handle an earlier call left;
//   FolderDateCreated, FolderDateLastAccessed, DriveFolder: skip mode right after the open.
#include "control/core/quorvane.h"
#include "control/core/service_calls.h"
#include "control/core/skip_mode.h"
#include "control/queries/size_text.h"

namespace ostrel::control {

Variant Quorvane::FolderType() {
  Variant result;
  if (!calls::FolderExists(service(), FolderName)) return result;
  OpenFolderObject();
  result = Variant::text(calls::Type(calls::object(CurrentFolder)));
  return result;
}

Variant Quorvane::FolderAttributes() {
  Variant result;
  if (!calls::FolderExists(service(), FolderName)) return result;
  OpenFolderObject();
  result = Variant::i4(calls::Attributes(calls::object(CurrentFolder)));
  return result;
}

Variant Quorvane::FolderBt() {
  Variant result;
  SkipMode skip;
  if (!skip.test([&] { return calls::FolderExists(service(), FolderName); })) return result;
  skip.step([&] { OpenFolderObject(); });
  skip.step([&] { result = calls::Size(calls::object(CurrentFolder)); });
  return result;
}

Variant Quorvane::ShowSizeFolder() {
  Variant result;
  SkipMode skip;
  if (!skip.test([&] { return calls::FolderExists(service(), FolderName); })) return result;
  skip.step([&] { OpenFolderObject(); });
  skip.step([&] {
    result = Variant::text(control::SizeText(calls::Size(calls::object(CurrentFolder))));
  });
  return result;
}

Variant Quorvane::FolderDateCreated() {
  Variant result;
  if (!calls::FolderExists(service(), FolderName)) return result;
  OpenFolderObject();
  SkipMode skip;
  skip.step([&] { result = Variant::date(calls::DateCreated(calls::object(CurrentFolder))); });
  return result;
}

Variant Quorvane::FolderDateLastAccessed() {
  Variant result;
  if (!calls::FolderExists(service(), FolderName)) return result;
  OpenFolderObject();
  SkipMode skip;
  skip.step([&] { result = Variant::date(calls::DateLastAccessed(calls::object(CurrentFolder))); });
  return result;
}

Variant Quorvane::DriveFolder() {
  Variant result;
  if (!calls::FolderExists(service(), FolderName)) return result;
  OpenFolderObject();
  SkipMode skip;
  skip.step([&] {
    const auto drive = calls::Drive(calls::object(CurrentFolder));
    result = Variant::text(calls::WithBackslash(calls::Path(calls::object(drive))));
  });
  return result;
}

}  // namespace ostrel::control
