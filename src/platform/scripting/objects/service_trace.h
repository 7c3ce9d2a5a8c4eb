// What the trace writes of a call into the service:
//
//   ostrel[service] DeleteFile("C:\tmp\t\a.txt", force=False) = 0x00000000
//   ostrel[service] File.put_Attributes("C:\tmp\t\a.txt", 0) = 0x00000000
//   ostrel[service] Folder.get_Files("C:\tmp\t") = 0x800A0046 Permission denied
//
// The method of the service object with the arguments it was given; the method of a file,
// folder, drive or collection with that object's path first. Texts are shown quoted, as the
// host shows a String.
#pragma once

#include <string>
#include <string_view>

#include "ostrel/com/api.h"
#include "ostrel/fs/file_system.h"

namespace ostrel::scripting {

// What a trace line calls the objects of each interface; the service object's methods go by
// their names alone.
template <class Interface>
inline constexpr std::string_view traced_kind = "";
template <>
inline constexpr std::string_view traced_kind<fs::IFile> = "File";
template <>
inline constexpr std::string_view traced_kind<fs::IFolder> = "Folder";
template <>
inline constexpr std::string_view traced_kind<fs::IDrive> = "Drive";
template <>
inline constexpr std::string_view traced_kind<fs::IFileCollection> = "Files";
template <>
inline constexpr std::string_view traced_kind<fs::IFolderCollection> = "SubFolders";

// The text of a call's arguments, made by `make` only when the trace writes the call.
template <class Make>
struct TracedArguments {
  Make make;
};
template <class Make>
TracedArguments(Make) -> TracedArguments<Make>;

std::string traced_text(BSTR text);
std::string traced_flag(const char* name, VARIANT_BOOL value);

inline auto traced(BSTR path) {
  return TracedArguments{[path] { return traced_text(path); }};
}
inline auto traced(BSTR path, const char* flag, VARIANT_BOOL value) {
  return TracedArguments{[=] { return traced_text(path) + ", " + traced_flag(flag, value); }};
}
inline auto traced(BSTR source, BSTR destination, const char* flag, VARIANT_BOOL value) {
  return TracedArguments{[=] {
    return traced_text(source) + ", " + traced_text(destination) + ", " + traced_flag(flag, value);
  }};
}
inline auto traced(BSTR source, BSTR destination) {
  return TracedArguments{[=] { return traced_text(source) + ", " + traced_text(destination); }};
}
inline auto traced(LONG number) {
  return TracedArguments{[number] { return std::to_string(number); }};
}

// The line: "<kind>.<method>(<subject>, <arguments>) = <status>", leaving out what is empty.
std::string service_call_text(std::string_view kind, std::string_view method,
                              std::u16string_view subject, std::string_view arguments,
                              HRESULT status);

}  // namespace ostrel::scripting
