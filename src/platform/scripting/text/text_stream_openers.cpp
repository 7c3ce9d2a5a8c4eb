// The functions of ostrel/scripting/text_stream.h that open a stream.
#include <string>

#include "calls/errors.h"
#include "items/place.h"
#include "ostrel/scripting/text_stream.h"
#include "paths/held_folders.h"
#include "paths/paths.h"
#include "text/stream_file.h"
#include "text/text_stream_object.h"

namespace ostrel::scripting {
namespace {

// Called before the path is resolved or a file opened, so a bad value has no effect on disk. It
// also lets the default branches further down stand for one value each: TristateFalse in
// reading_format and ForAppending in open_at.
void check_arguments(LONG iomode, LONG format) {
  const bool mode_known =
      iomode == text::kForReading || iomode == text::kForWriting || iomode == text::kForAppending;
  const bool format_known = format == text::kTristateUseDefault || format == text::kTristateTrue ||
                            format == text::kTristateFalse;
  if (!mode_known || !format_known) fail(CTL_E_ILLEGALFUNCTIONCALL);
}

TextFormat reading_format(LONG format) {
  switch (format) {
    case text::kTristateTrue:
      return TextFormat::kUnicode;
    case text::kTristateUseDefault:
      return TextFormat::kDetect;
    default:
      return TextFormat::kAscii;
  }
}

// A new content, written with a mark when it is Unicode; TristateUseDefault writes "ASCII".
com::ComPtr<ITextStream> written(std::unique_ptr<StreamFile> file, bool unicode,
                                 std::u16string traced) {
  // Write-through is off: the text stays in the buffer until that fills or the stream closes.
  return TextStreamObject::writer(std::move(file),
                                  unicode ? TextEncoding::kUtf16Le : TextEncoding::kUtf8, unicode,
                                  false, std::move(traced));
}

// Appending follows the file's own mark under TristateUseDefault; a Unicode stream that starts
// an empty file gives it the mark.
com::ComPtr<ITextStream> appended(std::unique_ptr<StreamFile> file, LONG format,
                                  std::u16string traced) {
  bool unicode = format == text::kTristateTrue;
  // The file has to be asked before it is moved into the writer. An empty file has no mark, so
  // under TristateUseDefault it is continued as UTF-8.
  if (format == text::kTristateUseDefault) unicode = file->first_bytes(2) == "\xFF\xFE";
  // With TristateTrue an empty file gets the mark, while one that already holds 10 bytes gets
  // none, since a mark belongs only at the start.
  const bool mark = unicode && file->size_at_open() == 0;
  return TextStreamObject::writer(std::move(file),
                                  unicode ? TextEncoding::kUtf16Le : TextEncoding::kUtf8, mark,
                                  false, std::move(traced));
}

com::ComPtr<ITextStream> open_at(const Location& where, LONG iomode, bool create, LONG format) {
  std::u16string traced = display_path(where.path());
  switch (iomode) {
    case text::kForReading:
      return TextStreamObject::reader(StreamFile::for_reading(where, create),
                                      reading_format(format), std::move(traced));
    case text::kForWriting:
      // Only TristateTrue gives UTF-16 here; the other two formats both write UTF-8. The last
      // argument of for_writing is the overwrite flag, always on for this mode, whereas create_at
      // passes on its caller's choice.
      return written(StreamFile::for_writing(where, create, true), format == text::kTristateTrue,
                     std::move(traced));
    default:
      return appended(StreamFile::for_appending(where, create, format == text::kTristateUseDefault),
                      format, std::move(traced));
  }
}

com::ComPtr<ITextStream> create_at(const Location& where, bool overwrite, bool unicode) {
  return written(StreamFile::for_writing(where, true, overwrite), unicode,
                 display_path(where.path()));
}

// True for "\a", "/a" and "C:a", which name a place without the folder; false for "a.txt" and for
// an empty name.
bool stands_alone(std::u16string_view name) {
  return (!name.empty() && (name[0] == u'\\' || name[0] == u'/')) ||
         (name.size() >= 2 && name[1] == u':');
}

}  // namespace

com::ComPtr<ITextStream> open_text_file(std::u16string_view path, LONG iomode, bool create,
                                        LONG format) {
  check_arguments(iomode, format);
  ServiceCall call;
  return open_at(reach_place(path).where, iomode, create, format);
}

com::ComPtr<ITextStream> create_text_file(std::u16string_view path, bool overwrite, bool unicode) {
  ServiceCall call;
  return create_at(reach_place(path).where, overwrite, unicode);
}

com::ComPtr<ITextStream> open_as_text_stream(const Location& file, LONG iomode, LONG format) {
  check_arguments(iomode, format);
  ServiceCall call;
  // Never creates: the caller already has the location of a file.
  return open_at(file, iomode, false, format);
}

com::ComPtr<ITextStream> create_text_file_in(const Location& folder, std::u16string_view name,
                                             bool overwrite, bool unicode) {
  ServiceCall call;
  if (stands_alone(name)) return create_at(reach_place(name).where, overwrite, unicode);
  // A plain name is joined to the folder's display path and resolved like any full path: C:\a and
  // b.txt give C:\a\b.txt.
  std::u16string path = display_path(folder.path());
  path += u'\\';
  path += name;
  return create_at(reach_place(path).where, overwrite, unicode);
}

com::ComPtr<ITextStream> standard_stream(LONG type, bool unicode) {
  // With other values refused here, the last branch of the name choice can only mean StdErr.
  if (type != text::kStdIn && type != text::kStdOut && type != text::kStdErr)
    fail(CTL_E_ILLEGALFUNCTIONCALL);
  const std::u16string traced = type == text::kStdIn    ? u"StdIn"
                                : type == text::kStdOut ? u"StdOut"
                                                        : u"StdErr";
  if (type == text::kStdIn)
    return TextStreamObject::reader(StreamFile::standard(0),
                                    unicode ? TextFormat::kUnicode : TextFormat::kAscii, traced);
  // The type's value serves directly as the descriptor number, so the StdOut and StdErr constants
  // have to keep matching the process's descriptors. No mark is written, even for Unicode, and
  // write-through sends each call's text out at once.
  return TextStreamObject::writer(StreamFile::standard(static_cast<int>(type)),
                                  unicode ? TextEncoding::kUtf16Le : TextEncoding::kUtf8, false,
                                  true, traced);
}

}  // namespace ostrel::scripting
