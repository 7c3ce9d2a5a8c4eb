/*
 * Reads a library's picture, toolbox bitmap, type library and version record and hands them on as
 * images or text. The three resource readers fetch raw bytes through resource() and then decode
 * them; the type library is loaded by the system instead. Failures of reading and of decoding both
 * pass through fail(), which gives them one message form.
 */
#include "library_resources.h"

#include "files/bitmap_file.h"
#include "files/version_record.h"
#include "libraries/typelib_printer.h"
#include "ostrel/com/error.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/resources.h"
#include "ostrel/com/typelib.h"
#include "output/text.h"
#include "steps/failure.h"

namespace ostrel::workbench {
namespace {

// Being noreturn, it can end a catch block in a function that returns a value.
[[noreturn]] void fail(const std::string& library, const std::string& what,
                       const std::string& reason) {
  throw std::runtime_error("Cannot read " + what + " of " + library + ": " + reason);
}

// Turns a ComError into the runtime_error that the callers of this code catch.
std::vector<uint8_t> resource(const std::string& library, const char* type, unsigned id,
                              const std::string& what) {
  try {
    return com::read_library_resource(library, type, id);
  } catch (const com::ComError& e) {
    fail(library, what, hostkit::failure_text({e.code(), e.description(), e.source()}));
  }
}

// A null format lets Qt recognise the format from the bytes. Bytes it cannot decode give a null
// image, which both callers test for.
QImage image(const std::vector<uint8_t>& bytes, const char* format) {
  return QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), format);
}

}  // namespace

QImage control_picture(const std::string& library) {
  QImage picture = image(resource(library, "PICTURE", 1, "the picture"), nullptr);
  if (picture.isNull()) fail(library, "the picture", "PICTURE 1 is no image");
  return picture;
}

QImage toolbox_bitmap(const std::string& library, unsigned id) {
  const std::string what = "the toolbox bitmap " + std::to_string(id);
  std::vector<uint8_t> bytes;
  try {
    // A BITMAP resource has no file header, which Qt's BMP reader expects, so the bytes are first
    // made into a whole bitmap file.
    bytes = hostkit::bitmap_file_bytes(resource(library, "BITMAP", id, what));
  } catch (const std::runtime_error& e) {
    fail(library, what, e.what());
  }
  QImage bitmap = image(bytes, "BMP");
  if (bitmap.isNull()) fail(library, what, "it is no bitmap");
  return bitmap;
}

std::string type_library_text(const std::string& library) {
  com::ComPtr<ITypeLib> types;
  // Clears the thread's error object, so a description left by an earlier call is not taken for
  // this one's.
  SetErrorInfo(0, nullptr);
  const HRESULT status = LoadTypeLib(hostkit::utf8_to_utf16_escaped(library).c_str(), types.put());
  if (FAILED(status))
    fail(library, "the type library", hostkit::failure_text(hostkit::failure_from_status(status)));
  return "// " + library + "\n" + hostkit::describe_type_library(types.get());
}

std::string version_record_text(const std::string& library) {
  const std::vector<uint8_t> bytes = resource(library, "VERSION", 1, "the version record");
  try {
    return hostkit::describe_version_record(
        hostkit::parse_version_record(bytes.data(), bytes.size()), "");
  } catch (const hostkit::VersionRecordError& e) {
    fail(library, "the version record", e.what());
  }
}

}  // namespace ostrel::workbench
