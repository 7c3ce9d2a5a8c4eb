// The TextStream object: ITextStream over a StreamFile, reading or writing.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ostrel/scripting/text_stream.h"
#include "text/stream_file.h"
#include "text/text_input.h"
#include "text/text_output.h"

namespace ostrel::scripting {

class TextStreamObject final : public ITextStream, public ISupportErrorInfo {
 public:
  // A stream that reads `file`. `traced_path` names it in the service's trace.
  static com::ComPtr<ITextStream> reader(std::unique_ptr<StreamFile> file, TextFormat format,
                                         std::u16string traced_path);
  // A stream that writes (or appends to) `file`; `mark`: a byte-order mark goes first.
  // `write_through`: every call's text is written before it returns.
  static com::ComPtr<ITextStream> writer(std::unique_ptr<StreamFile> file, TextEncoding encoding,
                                         bool mark, bool write_through, std::u16string traced_path);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepinfo, UINT* arg_error) override;

  HRESULT get_Line(LONG* line) override;
  HRESULT get_Column(LONG* column) override;
  HRESULT get_AtEndOfStream(VARIANT_BOOL* at_end) override;
  HRESULT get_AtEndOfLine(VARIANT_BOOL* at_end) override;
  HRESULT Read(LONG characters, BSTR* text) override;
  HRESULT ReadLine(BSTR* text) override;
  HRESULT ReadAll(BSTR* text) override;
  HRESULT Write(BSTR text) override;
  HRESULT WriteLine(BSTR text) override;
  HRESULT WriteBlankLines(LONG lines) override;
  HRESULT Skip(LONG characters) override;
  HRESULT SkipLine() override;
  HRESULT Close() override;

  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

 private:
  TextStreamObject(std::unique_ptr<StreamFile> file, std::u16string traced_path);
  ~TextStreamObject();

  // The boundary of each member: one call at a time; 54 once the stream is closed; a
  // ComError becomes the status and the thread's error info; the service's trace gets a line.
  template <class Body>
  HRESULT run(const char* method, Body&& body);
  // The same for a member whose arguments the trace shows, made by `arguments`.
  template <class Body, class Arguments>
  HRESULT run(const char* method, Body&& body, Arguments&& arguments);
  TextInput& input();    // 54 for a stream that writes
  TextOutput& output();  // 54 for a stream that reads
  void close_now();

  std::atomic<ULONG> references_{1};
  std::mutex mutex_;
  std::unique_ptr<StreamFile> file_;
  std::optional<TextInput> input_;
  std::optional<TextOutput> output_;
  bool closed_ = false;
  std::u16string traced_path_;
};

}  // namespace ostrel::scripting
