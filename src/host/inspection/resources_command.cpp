/*
 * Shows what resources a library holds, or writes one of them to a file. run_resources_command
 * settles the output file first, then reads all resources into memory, and hands them to either
 * extract or list. Failures in reading, extracting or parsing a version record are reported on
 * standard error and give status 1, while a refused output file leaves as a UsageError for the
 * caller to handle.
 */
#include "inspection/resources_command.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "files/bitmap_file.h"
#include "files/file_io.h"
#include "files/version_record.h"
#include "libraries/library_path.h"
#include "ostrel/com/error.h"
#include "ostrel/com/resources.h"
#include "output/text.h"
#include "steps/failure.h"

namespace ostrel::host {

// The shell host is built on the hosts' kit and names its parts as its own.
using namespace ostrel::hostkit;
namespace {

// Changes ASCII letters only, whatever the locale: 'b' (98) becomes 'B' (66), and bytes outside a
// to z stay as they are.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  return text;
}

int list(const std::string& library, const std::vector<com::Resource>& resources) {
  std::printf("Resources of %s:\n", library.c_str());
  for (const com::Resource& r : resources)
    std::printf("  %-10s %6u %8zu bytes\n", r.type.c_str(), r.id, r.bytes.size());
  // A version record that cannot be parsed sets the status to 1 but does not stop the loop, so
  // later records are still printed.
  int status = 0;
  for (const com::Resource& r : resources) {
    if (r.type != "VERSION") continue;
    std::printf("Version record (VERSION %u):\n", r.id);
    try {
      std::fputs(describe_version_record(parse_version_record(r.bytes.data(), r.bytes.size()), "  ")
                     .c_str(),
                 stdout);
    } catch (const VersionRecordError& e) {
      // Flushed first so that the message follows the lines already printed when both streams go
      // to the same place.
      std::fflush(stdout);
      std::fprintf(stderr, "ostrel: %s: %s\n", library.c_str(), shown_bytes(e.what()).c_str());
      status = 1;
    }
  }
  std::fflush(stdout);
  return status;
}

// The file --extract names, checked before the library is read.
FileToReplace check_extract_target(const std::string& path) {
  try {
    return FileToReplace::check(path);
  } catch (const FileToReplace::Refused& e) {
    throw UsageError("--extract " + path + ": " + e.what() + "; nothing was written");
  }
}

int extract(const std::string& library, const std::vector<com::Resource>& resources,
            const ResourcesCommand::Extract& wanted, const FileToReplace& target) {
  const std::string type = upper(wanted.type);
  // Both type names are upper-cased, so "bitmap" finds BITMAP; the first resource that matches
  // type and number is taken.
  auto found = std::find_if(resources.begin(), resources.end(), [&](const com::Resource& r) {
    return upper(r.type) == type && r.id == wanted.id;
  });
  if (found == resources.end()) {
    std::fprintf(stderr, "ostrel: %s has no resource %s %u\n", library.c_str(),
                 shown_bytes(type).c_str(), wanted.id);
    return 1;
  }
  try {
    // A BITMAP is converted before it is written, other types go out as stored. The size printed
    // below is that of the written bytes, which can differ from the size in the listing.
    const std::vector<uint8_t> bytes =
        type == "BITMAP" ? bitmap_file_bytes(found->bytes) : found->bytes;
    target.replace(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    std::printf("wrote %s %u to %s (%zu bytes)\n", found->type.c_str(), found->id,
                shown_bytes(wanted.file).c_str(), bytes.size());
    std::fflush(stdout);
    return 0;
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "ostrel: %s %u of %s: %s\n", shown_bytes(type).c_str(), wanted.id,
                 library.c_str(), shown_bytes(e.what()).c_str());
    return 1;
  }
}

}  // namespace

int run_resources_command(const ResourcesCommand& command) {
  std::optional<FileToReplace> target;
  if (command.extract) target = check_extract_target(command.extract->file);
  const std::string library = absolute_library_path(command.library);
  std::vector<com::Resource> resources;
  try {
    resources = com::read_library_resources(library);
  } catch (const com::ComError& e) {
    std::fprintf(stderr, "ostrel: cannot read the resources of %s: %s\n",
                 shown_bytes(library).c_str(),
                 shown_bytes(failure_text({e.code(), e.description(), e.source()})).c_str());
    return 1;
  }
  // From here on the library's path is only shown.
  const std::string shown = shown_bytes(library);
  // target is set exactly when command.extract is, so testing the one makes it valid to
  // dereference both.
  return target ? extract(shown, resources, *command.extract, *target) : list(shown, resources);
}

}  // namespace ostrel::host
