// The thread's error info: the object that carries a failure's description and source from
// the method that failed to whoever asks next on the same thread.
#include <atomic>
#include <new>
#include <string>
#include <utility>

#include "ostrel/com/error.h"
#include "ostrel/com/ptr.h"

namespace {

using ostrel::com::ComPtr;

class ErrorInfo final : public IErrorInfo, public ICreateErrorInfo {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IErrorInfo) {
      *object = static_cast<IErrorInfo*>(this);
    } else if (riid == IID_ICreateErrorInfo) {
      *object = static_cast<ICreateErrorInfo*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetGUID(GUID* guid) override {
    if (!guid) return E_INVALIDARG;
    *guid = guid_;
    return S_OK;
  }
  HRESULT GetSource(BSTR* source) override { return hand_out(source_, source); }
  HRESULT GetDescription(BSTR* description) override { return hand_out(description_, description); }
  HRESULT GetHelpFile(BSTR* help_file) override { return hand_out(help_file_, help_file); }
  HRESULT GetHelpContext(DWORD* help_context) override {
    if (!help_context) return E_INVALIDARG;
    *help_context = help_context_;
    return S_OK;
  }

  HRESULT SetGUID(REFGUID guid) override {
    guid_ = guid;
    return S_OK;
  }
  HRESULT SetSource(LPOLESTR source) override { return store(source, source_); }
  HRESULT SetDescription(LPOLESTR description) override { return store(description, description_); }
  HRESULT SetHelpFile(LPOLESTR help_file) override { return store(help_file, help_file_); }
  HRESULT SetHelpContext(DWORD help_context) override {
    help_context_ = help_context;
    return S_OK;
  }

 private:
  ~ErrorInfo() = default;

  static HRESULT hand_out(const std::u16string& text, BSTR* out) {
    if (!out) return E_INVALIDARG;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT store(const OLECHAR* text, std::u16string& field) {
    try {
      field = text ? text : u"";
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  std::atomic<ULONG> references_{1};
  GUID guid_{};
  std::u16string source_;
  std::u16string description_;
  std::u16string help_file_;
  DWORD help_context_ = 0;
};

// The thread's error info, one reference held. A plain pointer rather than an owner: every
// method's success clears it, so it is read at nearly every call, and a plain thread-local
// reads without the guard of an object to construct. What is left at thread exit is released
// by a holder that the first error info set on the thread makes.
thread_local IErrorInfo* current_error_info = nullptr;

IErrorInfo* exchange_current(IErrorInfo* info);

struct ReleasedAtThreadExit {
  ~ReleasedAtThreadExit() {
    if (IErrorInfo* left = exchange_current(nullptr)) left->Release();
  }
};

void release_at_thread_exit() {
  thread_local ReleasedAtThreadExit holder;
  (void)holder;
}

// Stores `info` (or none) as the thread's error info and returns the one it held. The count
// of threads holding some goes up before a first one is stored and down after the last is
// taken, so it never reads 0 on a thread that holds one (error.h).
IErrorInfo* exchange_current(IErrorInfo* info) {
  IErrorInfo*& current = current_error_info;
  if (info && !current)
    ostrel::com::detail::threads_with_error_info.fetch_add(1, std::memory_order_relaxed);
  IErrorInfo* old = std::exchange(current, info);
  if (!info && old)
    ostrel::com::detail::threads_with_error_info.fetch_sub(1, std::memory_order_relaxed);
  return old;
}

}  // namespace

std::atomic<size_t> ostrel::com::detail::threads_with_error_info{0};

extern "C" {

HRESULT SetErrorInfo(ULONG, IErrorInfo* info) {
  if (!info && !current_error_info) return S_OK;  // a success after a success: nothing to clear
  if (info) {
    info->AddRef();
    release_at_thread_exit();
  }
  // The new one stored first: a Release that sets error info again never sees the old one.
  if (IErrorInfo* old = exchange_current(info)) old->Release();
  return S_OK;
}

HRESULT GetErrorInfo(ULONG, IErrorInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = exchange_current(nullptr);
  return *info ? S_OK : S_FALSE;
}

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
  if (!info) return E_INVALIDARG;
  auto* created = new (std::nothrow) ErrorInfo();
  *info = created;
  return created ? S_OK : E_OUTOFMEMORY;
}

}  // extern "C"

namespace ostrel::com {

HRESULT set_error_info(HRESULT code, std::u16string_view description, std::u16string_view source,
                       REFIID iid) {
  // Called from the boundary's handlers, so it must never throw: a failure to record the
  // details still returns the code.
  try {
    ComPtr<ICreateErrorInfo> created;
    if (FAILED(CreateErrorInfo(created.put()))) return code;
    std::u16string description_text(description);
    std::u16string source_text(source);
    created->SetGUID(iid);
    created->SetDescription(description_text.data());
    created->SetSource(source_text.data());
    ComPtr<IErrorInfo> info = created.as<IErrorInfo>();
    SetErrorInfo(0, info.get());
  } catch (...) {
    SetErrorInfo(0, nullptr);
  }
  return code;
}

namespace {

std::string what_text(HRESULT code, const std::u16string& description) {
  char hex[16];
  static const char digits[] = "0123456789ABCDEF";
  uint32_t value = static_cast<uint32_t>(code);
  hex[0] = '0', hex[1] = 'x';
  for (int i = 0; i < 8; ++i) hex[2 + i] = digits[(value >> (28 - 4 * i)) & 0xF];
  hex[10] = 0;
  std::string text(hex);
  if (!description.empty()) text += ": " + utf16_to_utf8_lossy(description);
  return text;
}

}  // namespace

ComError::ComError(HRESULT code, std::u16string description, std::u16string source)
    : code_(code),
      description_(std::move(description)),
      source_(std::move(source)),
      what_(what_text(code_, description_)) {}

ComError ComError::from_status(HRESULT code) {
  ComPtr<IErrorInfo> info;
  std::u16string description;
  std::u16string source;
  if (GetErrorInfo(0, info.put()) == S_OK && info) {
    Bstr text;
    if (SUCCEEDED(info->GetDescription(text.put()))) description = text.str();
    if (SUCCEEDED(info->GetSource(text.put()))) source = text.str();
  }
  if (description.empty()) description = describe_status(code);
  return ComError(code, std::move(description), std::move(source));
}

}  // namespace ostrel::com
