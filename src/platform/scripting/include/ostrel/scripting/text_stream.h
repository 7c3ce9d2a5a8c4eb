// ITextStream: a text file, or one of the process's standard streams, opened by the service
// for reading, writing or appending, and the functions that open one.
//
// The interface is dual: the same members are reachable through IDispatch by name and
// dispatch identifier, described by the service's type library. Every member returns a
// status; a failure leaves its description in the thread's error info. Strings handed out
// are new BSTRs that the caller frees.
//
// What the text is on disk:
// - "ASCII" (TristateFalse) is UTF-8 whatever the locale; a byte that does not decode reads
//   as a lone surrogate U+DC80..U+DCFF and is written back as that same byte.
// - Unicode (TristateTrue) is UTF-16 LE; a file created for Unicode starts with FF FE.
// - TristateUseDefault: reading looks at the start (FF FE: UTF-16 LE; EF BB BF: UTF-8, the
//   mark skipped; else "ASCII"); appending follows the file's mark; writing is "ASCII".
// - WriteLine and WriteBlankLines write CR LF. A line read ends at LF or CR LF; a lone CR
//   belongs to the line.
//
// Errors: 54 "Bad file mode" for a member used against the stream's mode and for every
// member after Close (a second Close does nothing); 62 "Input past end of file" for Read,
// ReadLine and ReadAll at the end; 5 for a negative count; E_OUTOFMEMORY for a Read or
// ReadAll whose result would pass the string limit, before anything is allocated.
#pragma once

#include <string_view>

#include "ostrel/com/ptr.h"
#include "ostrel/com/unknwn.h"

// {1AC42F2F-B75F-4B8C-BDB1-0E4E34A1FF17}
OSTREL_IID(IID_ITextStream, 0x1AC42F2F, 0xB75F, 0x4B8C, 0xBD, 0xB1, 0x0E, 0x4E, 0x34, 0xA1, 0xFF,
           0x17);

struct ITextStream : IDispatch {
  static constexpr const IID& iid = IID_ITextStream;
  // The line of the next character, 1 at the start.
  virtual HRESULT get_Line(LONG* line) = 0;
  // The column of the next character, 1 at the start of a line.
  virtual HRESULT get_Column(LONG* column) = 0;
  // Reading streams only.
  virtual HRESULT get_AtEndOfStream(VARIANT_BOOL* at_end) = 0;
  // True just before a line's end (or at the end of the stream); reading streams only.
  virtual HRESULT get_AtEndOfLine(VARIANT_BOOL* at_end) = 0;
  // `characters` UTF-16 units, fewer at the end; 0 gives "".
  virtual HRESULT Read(LONG characters, BSTR* text) = 0;
  // The rest of the line, without its end.
  virtual HRESULT ReadLine(BSTR* text) = 0;
  // The rest of the stream.
  virtual HRESULT ReadAll(BSTR* text) = 0;
  virtual HRESULT Write(BSTR text) = 0;
  // `text` (optional, default "") and CR LF.
  virtual HRESULT WriteLine(BSTR text) = 0;
  virtual HRESULT WriteBlankLines(LONG lines) = 0;
  virtual HRESULT Skip(LONG characters) = 0;
  virtual HRESULT SkipLine() = 0;
  // Writes what is buffered, syncs a written file and puts it in place; then the stream is
  // closed for every member but Close, which does nothing the second time.
  virtual HRESULT Close() = 0;

 protected:
  ~ITextStream() = default;
};

namespace ostrel::scripting {

class Location;

// The values scripts pass, as the service's type library names them.
namespace text {
inline constexpr LONG kForReading = 1;  // IOMode
inline constexpr LONG kForWriting = 2;
inline constexpr LONG kForAppending = 8;
inline constexpr LONG kTristateUseDefault = -2;  // Tristate: the format of a stream
inline constexpr LONG kTristateTrue = -1;        // Unicode
inline constexpr LONG kTristateFalse = 0;        // "ASCII"
inline constexpr LONG kStdIn = 0;                // StandardStreamTypes
inline constexpr LONG kStdOut = 1;
inline constexpr LONG kStdErr = 2;
}  // namespace text

// The functions below open a stream or throw the service's error (com::ComError), as the
// service's other steps do; they are meant to be called inside a member's boundary.
//
// Every one refuses a FIFO, socket or device with 52 without blocking on it, follows no link
// in the last component when it writes or appends (70, nothing changed), and follows one when
// it reads. A stream for writing (ForWriting, CreateTextFile) writes into an unnamed file in
// the target's folder, which Close links under the name (a new file: "File already exists"
// if the name was taken meanwhile) or under a temporary name renamed over the file it
// replaces (only while the name still leads to the file checked at the opening, else
// "Path/File access error"), keeping the replaced file's mode, owner, group and stored flags;
// until then readers see the old content. It writes the file in place instead when the file
// has several links, when its owner or group cannot be kept, or when the folder takes no new
// entries. Appending is always in place. Close syncs the file; a stream released without
// Close puts what it wrote in place all the same (a failure then goes unheard).

// OpenTextFile(filename, iomode, create, format): `iomode` one of ForReading, ForWriting,
// ForAppending and `format` one of the Tristate values, else 5; a missing file is 53 unless
// `create`, a missing folder 76.
com::ComPtr<ITextStream> open_text_file(std::u16string_view path, LONG iomode, bool create,
                                        LONG format);

// CreateTextFile(filename, overwrite, unicode): an existing file without `overwrite` is 58, a
// missing folder 76, a folder or a link at the name 70. A Unicode file starts with FF FE.
com::ComPtr<ITextStream> create_text_file(std::u16string_view path, bool overwrite, bool unicode);

// File.OpenAsTextStream(iomode, format) of the file at `file` (as a File object holds it):
// as open_text_file without create; a file gone since is 53.
com::ComPtr<ITextStream> open_as_text_stream(const Location& file, LONG iomode, LONG format);

// Folder.CreateTextFile(filename, overwrite, unicode) with `name` taken beneath the folder
// at `folder`; `name` may itself be a relative path, and an absolute one stands alone, as
// create_text_file takes it.
com::ComPtr<ITextStream> create_text_file_in(const Location& folder, std::u16string_view name,
                                             bool overwrite, bool unicode);

// GetStandardStream(type, unicode): descriptor 0, 1 or 2 (else 5), wrapped without taking it
// over: Close flushes and lets go of it, never closes it. StdIn reads, the others write;
// `unicode` means UTF-16 LE without a mark.
com::ComPtr<ITextStream> standard_stream(LONG type, bool unicode);

// Where a stream's IDispatch finds ITextStream's type information (the service's type
// library). Until one is set, GetTypeInfoCount answers 0 and the other IDispatch members
// E_NOTIMPL. The function hands out a new reference or returns the failure.
using TextStreamTypeInfoSource = HRESULT (*)(ITypeInfo** info);
void set_text_stream_type_info_source(TextStreamTypeInfoSource source);

}  // namespace ostrel::scripting
