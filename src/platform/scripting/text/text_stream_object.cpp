/*
 * Serves the TextStream automation object: each text or position call takes the mutex, is refused
 * once the stream is closed, and goes to a TextInput or a TextOutput over the one StreamFile. The
 * factories fill just one of the two, so members of the other direction fail with a bad file mode.
 * Failures travel as exceptions and become an HRESULT at com::boundary. Late-bound calls go
 * through type information, whose source has to be registered first. Closing, by Close or the last
 * Release, flushes what is left and then finishes the file.
 */
#include "text/text_stream_object.h"

#include <atomic>

#include "calls/errors.h"
#include "calls/member_arguments.h"
#include "objects/service_trace.h"
#include "ostrel/com/error.h"
#include "ostrel/com/module.h"
#include "ostrel/com/trace.h"
#include "ostrel/com/typelib.h"
#include "ostrel/scripting/file_system_object.h"
#include "text/text_errors.h"

namespace ostrel::scripting {
namespace {

std::atomic<TextStreamTypeInfoSource> g_type_info_source{nullptr};

// The type information of ITextStream, a new reference; null with `status` without a source.
ITypeInfo* type_info(HRESULT* status) {
  const TextStreamTypeInfoSource source = g_type_info_source.load(std::memory_order_acquire);
  if (!source) {
    *status = E_NOTIMPL;
    return nullptr;
  }
  ITypeInfo* info = nullptr;
  *status = source(&info);
  // A source that reports success but gives no object counts as a failure, so a null result comes
  // with a failing status and callers need to test only the pointer.
  if (SUCCEEDED(*status) && !info) *status = E_UNEXPECTED;
  return SUCCEEDED(*status) ? info : nullptr;
}

// Zero is a valid count. A negative one throws, so this has to be called inside a body passed to
// run, where the exception becomes a status.
size_t count_of(LONG value) {
  if (value < 0) fail(CTL_E_ILLEGALFUNCTIONCALL);
  return static_cast<size_t>(value);
}

}  // namespace

void set_text_stream_type_info_source(TextStreamTypeInfoSource source) {
  // Pairs with the acquire loads, so a thread that sees the new source also sees what was set up
  // before it was registered.
  g_type_info_source.store(source, std::memory_order_release);
}

TextStreamObject::TextStreamObject(std::unique_ptr<StreamFile> file, std::u16string traced_path)
    : file_(std::move(file)), traced_path_(std::move(traced_path)) {
  OstrelModuleLock(&ScriptingModule());
}

TextStreamObject::~TextStreamObject() {
  // Released without Close: what was written still goes in place, as when it is closed;
  // a failure has no caller left to hear of it.
  if (!closed_) {
    // close_now can throw when the last flush fails, and an exception leaving a destructor would
    // end the process.
    try {
      close_now();
    } catch (...) {
    }
  }
  OstrelModuleUnlock(&ScriptingModule());
}

com::ComPtr<ITextStream> TextStreamObject::reader(std::unique_ptr<StreamFile> file,
                                                  TextFormat format, std::u16string traced_path) {
  // Read before the move below, which leaves `file` null.
  const int fd = file->fd();
  auto* stream = new TextStreamObject(std::move(file), std::move(traced_path));
  // The object starts with one reference, which adopt takes over. From here on an exception in the
  // emplace releases the object and, through it, the file.
  auto owned = com::ComPtr<ITextStream>::adopt(stream);
  stream->input_.emplace(fd, format);
  return owned;
}

com::ComPtr<ITextStream> TextStreamObject::writer(std::unique_ptr<StreamFile> file,
                                                  TextEncoding encoding, bool mark,
                                                  bool write_through, std::u16string traced_path) {
  const int fd = file->fd();
  auto* stream = new TextStreamObject(std::move(file), std::move(traced_path));
  auto owned = com::ComPtr<ITextStream>::adopt(stream);
  stream->output_.emplace(fd, encoding, write_through);
  if (mark) stream->output_->put_bytes("\xFF\xFE");
  return owned;
}

HRESULT TextStreamObject::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  void* found = nullptr;
  // IUnknown, IDispatch and ITextStream share one pointer, since COM compares objects by their
  // IUnknown pointer. ISupportErrorInfo is a separate base with its own address and needs its own
  // cast.
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ITextStream)
    found = static_cast<ITextStream*>(this);
  else if (riid == IID_ISupportErrorInfo)
    found = static_cast<ISupportErrorInfo*>(this);
  *object = found;
  if (!found) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG TextStreamObject::AddRef() {
  return references_.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG TextStreamObject::Release() {
  // The release half publishes this thread's writes and the acquire half lets the last owner see
  // those of the others before it deletes. `left` is a local because the object may be gone by the
  // return.
  const ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT TextStreamObject::GetTypeInfoCount(UINT* count) {
  if (!count) return E_INVALIDARG;
  *count = g_type_info_source.load(std::memory_order_acquire) ? 1 : 0;
  return S_OK;
}

HRESULT TextStreamObject::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  HRESULT status;
  *info = type_info(&status);
  return status;
}

HRESULT TextStreamObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                        DISPID* ids) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  HRESULT status;
  ITypeInfo* info = type_info(&status);
  if (!info) return status;
  status = info->GetIDsOfNames(names, count, ids);
  info->Release();
  return status;
}

HRESULT TextStreamObject::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                 VARIANT* result, EXCEPINFO* excepinfo, UINT* arg_error) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  HRESULT status;
  ITypeInfo* info = type_info(&status);
  if (!info) return status;
  // The type information calls the ITextStream member that `id` names, so a late-bound call passes
  // the same checks, lock and trace as a direct one.
  status = info->Invoke(static_cast<ITextStream*>(this), id, flags, params, result, excepinfo,
                        arg_error);
  info->Release();
  return status;
}

HRESULT TextStreamObject::InterfaceSupportsErrorInfo(REFIID riid) {
  return riid == IID_ITextStream ? S_OK : S_FALSE;
}

template <class Body>
HRESULT TextStreamObject::run(const char* method, Body&& body) {
  return run(method, std::forward<Body>(body), [] { return std::string(); });
}

template <class Body, class Arguments>
HRESULT TextStreamObject::run(const char* method, Body&& body, Arguments&& arguments) {
  // The lock is held through the trace as well, so calls on one stream are traced in the order
  // they ran. The closed test sits inside the boundary because it reports by throwing. Null result
  // pointers are turned away before run, and so leave neither trace nor error info.
  std::lock_guard<std::mutex> lock(mutex_);
  const HRESULT status = com::boundary(kSource, IID_ITextStream, [&] {
    if (closed_) fail_text(kBadFileMode);
    body();
  });
  com::trace::emit(com::trace::Channel::kService, [&] {
    return service_call_text("TextStream", method, traced_path_, arguments(), status);
  });
  return status;
}

TextInput& TextStreamObject::input() {
  if (!input_) fail_text(kBadFileMode);
  return *input_;
}

TextOutput& TextStreamObject::output() {
  if (!output_) fail_text(kBadFileMode);
  return *output_;
}

HRESULT TextStreamObject::get_Line(LONG* line) {
  if (!line) return E_POINTER;
  // While the stream is open exactly one of input_ and output_ is set, and run has already refused
  // a closed one, so output_ can be dereferenced when input_ is empty.
  return run("get_Line", [&] { *line = input_ ? input_->line() : output_->line(); });
}

HRESULT TextStreamObject::get_Column(LONG* column) {
  if (!column) return E_POINTER;
  return run("get_Column", [&] { *column = input_ ? input_->column() : output_->column(); });
}

HRESULT TextStreamObject::get_AtEndOfStream(VARIANT_BOOL* at_end) {
  if (!at_end) return E_POINTER;
  return run("get_AtEndOfStream",
             [&] { *at_end = input().at_end() ? VARIANT_TRUE : VARIANT_FALSE; });
}

HRESULT TextStreamObject::get_AtEndOfLine(VARIANT_BOOL* at_end) {
  if (!at_end) return E_POINTER;
  return run("get_AtEndOfLine",
             [&] { *at_end = input().at_end_of_line() ? VARIANT_TRUE : VARIANT_FALSE; });
}

HRESULT TextStreamObject::Read(LONG characters, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  return run(
      "Read",
      [&] {
        // Asked for before the count is checked: on a stream that writes, Read(-1) reports the bad
        // file mode, not the illegal argument.
        TextInput& in = input();
        *text = in.read(count_of(characters));
      },
      [=] { return std::to_string(characters); });
}

HRESULT TextStreamObject::ReadLine(BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  return run("ReadLine", [&] { *text = input().read_line(); });
}

HRESULT TextStreamObject::ReadAll(BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  return run("ReadAll", [&] { *text = input().read_all(); });
}

HRESULT TextStreamObject::Write(BSTR text) {
  return run(
      "Write", [&] { output().write(text_of(text)); }, [=] { return traced_text(text); });
}

HRESULT TextStreamObject::WriteLine(BSTR text) {
  return run(
      "WriteLine", [&] { output().write(text_of(text), true); }, [=] { return traced_text(text); });
}

HRESULT TextStreamObject::WriteBlankLines(LONG lines) {
  return run(
      "WriteBlankLines",
      [&] {
        TextOutput& out = output();
        // The count is checked once, before the first write; 0 writes nothing. If a write fails,
        // the loop stops and the lines before it stay written or buffered.
        for (size_t n = count_of(lines); n; --n) out.write(u"\r\n");
      },
      [=] { return std::to_string(lines); });
}

HRESULT TextStreamObject::Skip(LONG characters) {
  return run(
      "Skip",
      [&] {
        TextInput& in = input();
        in.skip(count_of(characters));
      },
      [=] { return std::to_string(characters); });
}

HRESULT TextStreamObject::SkipLine() {
  return run("SkipLine", [&] { input().skip_line(); });
}

void TextStreamObject::close_now() {
  // Set first, so that a failed flush is not tried again by a second Close or by the destructor.
  // The file moves to a local for the same reason: if anything below throws, it is released here
  // without its finish() having run.
  closed_ = true;
  std::unique_ptr<StreamFile> file = std::move(file_);
  input_.reset();
  if (output_) {
    // The encoder may still hold back a high surrogate; finish() puts its replacement into the
    // buffer, so it has to come before the flush.
    output_->finish();
    output_->flush();
    output_.reset();
  }
  file->finish();
}

HRESULT TextStreamObject::Close() {
  // Does not go through run, which would answer a second Close with error 54. A Close that failed
  // also counts as closed, so the next one returns S_OK.
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return S_OK;  // a second Close does nothing
  const HRESULT status = com::boundary(kSource, IID_ITextStream, [&] { close_now(); });
  com::trace::emit(com::trace::Channel::kService, [&] {
    return service_call_text("TextStream", "Close", traced_path_, {}, status);
  });
  return status;
}

}  // namespace ostrel::scripting
