/*
 * Builds the text of a service call's trace line. The guarded wrappers call service_call_text
 * after the method's body has run, with the finished status, so an object's traced_subject shows
 * its place as it stands by then.
 */
#include "objects/service_trace.h"

#include "objects/item_objects.h"
#include "ostrel/com/display_text.h"
#include "ostrel/com/trace.h"
#include "paths/paths.h"

namespace ostrel::scripting {

// A null BSTR counts as an empty string by convention, and the explicit length keeps text after an
// embedded NUL.
std::string traced_text(BSTR text) {
  return com::quoted_text({text ? text : u"", SysStringLen(text)});
}

// VARIANT_TRUE is -1, yet other nonzero values are shown as True as well.
std::string traced_flag(const char* name, VARIANT_BOOL value) {
  return std::string(name) + (value != VARIANT_FALSE ? "=True" : "=False");
}

std::string service_call_text(std::string_view kind, std::string_view method,
                              std::u16string_view subject, std::string_view arguments,
                              HRESULT status) {
  std::string text(kind);
  if (!text.empty()) text += '.';
  text += method;
  text += '(';
  if (!subject.empty()) text += com::quoted_text(subject);
  if (!subject.empty() && !arguments.empty()) text += ", ";
  text += arguments;
  return text + ") = " + com::trace::status_text(status);
}

// An object's path as its Path property hands it out, drive letter and all; the trace shows
// it also where Path would fail (a name holding "\").
std::u16string Drive::traced_subject() const {
  // The braces list two characters: 'C' gives "C:".
  return {static_cast<char16_t>(letter_), u':'};
}

std::u16string File::traced_subject() const {
  return display_path(where().path());
}

std::u16string Folder::traced_subject() const {
  return display_path(where_.path());
}

std::u16string FileCollection::traced_subject() const {
  return display_path(snapshot_.folder_path());
}

std::u16string FolderCollection::traced_subject() const {
  return display_path(snapshot_.folder_path());
}

}  // namespace ostrel::scripting
