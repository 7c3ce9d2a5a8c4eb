/*
 * Creates the counted control for tests and finds a path property's dispatch identifier, for the
 * override and the free function by the same table. Names are compared exactly, case included, so
 * "fileName" gives DISPID_UNKNOWN.
 */
#include "test_quorvane.h"

namespace ostrel::testing {

com::ComPtr<TestQuorvane> TestQuorvane::create() {
  return com::ComPtr<TestQuorvane>::adopt(new TestQuorvane());
}

DISPID TestQuorvane::property_dispid(std::u16string_view property_name) {
  return path_property_dispid(property_name);
}

DISPID path_property_dispid(std::u16string_view name) {
  if (name == u"FolderName") return kDispidFolderName;
  if (name == u"FileName") return kDispidFileName;
  if (name == u"FileCopyReceiver") return kDispidFileCopyReceiver;
  if (name == u"FolderCopyReceiver") return kDispidFolderCopyReceiver;
  if (name == u"FileMoveReceiver") return kDispidFileMoveReceiver;
  if (name == u"FolderMoveReceiver") return kDispidFolderMoveReceiver;
  return DISPID_UNKNOWN;
}

}  // namespace ostrel::testing
