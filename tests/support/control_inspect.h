// Quorvane::Inspect: the fields and internal routines of a control, for tests and benchmarks
// only. The control class declares this access and leaves its definition to them; this is its
// one definition, so every program that links tests' and benchmarks' code sees the same one.
#pragma once

#include <vector>

#include "control/core/quorvane.h"

namespace ostrel::control {

struct Quorvane::Inspect {
  static ComPtr<fs::IFileSystem>& FileService(Quorvane& q) { return q.FileService; }
  static Bstr& FileName(Quorvane& q) { return q.FileName; }
  static Bstr& FolderName(Quorvane& q) { return q.FolderName; }
  static Bstr& FileCopyReceiver(Quorvane& q) { return q.FileCopyReceiver; }
  static Bstr& FolderCopyReceiver(Quorvane& q) { return q.FolderCopyReceiver; }
  static Bstr& FileMoveReceiver(Quorvane& q) { return q.FileMoveReceiver; }
  static Bstr& FolderMoveReceiver(Quorvane& q) { return q.FolderMoveReceiver; }
  static ComPtr<fs::IFile>& CurrentFile(Quorvane& q) { return q.CurrentFile; }
  static ComPtr<fs::IFolder>& CurrentFolder(Quorvane& q) { return q.CurrentFolder; }
  static forms::Timer& Timer1(Quorvane& q) { return q.Timer1; }
  // The paths of the folders waiting for the tick, oldest first.
  static std::vector<Bstr> emptied_folders(Quorvane& q) {
    std::vector<Bstr> paths;
    for (const auto& folder : q.emptied_folders_) paths.push_back(folder.path);
    return paths;
  }

  static fs::IFileSystem& service(Quorvane& q) { return q.service(); }
  static void RenewFileService(Quorvane& q) { q.RenewFileService(); }
  static void OpenFileObject(Quorvane& q) { q.OpenFileObject(); }
  static void OpenFolderObject(Quorvane& q) { q.OpenFolderObject(); }
  static void SetFlag(Quorvane& q, LONG flag) { q.SetFlag(flag); }
  static void ClearFlag(Quorvane& q, LONG flag) { q.ClearFlag(flag); }
  static void ClearProtectiveFlags(Quorvane& q) { q.ClearProtectiveFlags(); }
  static void ClearFolderTree(Quorvane& q, const Bstr& path) { q.ClearFolderTree(path); }
  static void Timer1_Timer(Quorvane& q) { q.Timer1_Timer(); }
};

}  // namespace ostrel::control
