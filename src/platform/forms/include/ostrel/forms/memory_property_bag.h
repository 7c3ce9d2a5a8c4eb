// A property bag held in memory (IPropertyBag). Keys keep the order in which they were
// first written; values are copies. A host that keeps bags in files reads a file into one
// and writes one out to a file.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel/com/ocidl.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/single_interface.h"
#include "ostrel/com/variant.h"
#include "ostrel/forms/api.h"

namespace ostrel::forms {

class OSTREL_FORMS_API MemoryPropertyBag final : public com::SingleInterfaceObject<IPropertyBag> {
 public:
  static com::ComPtr<MemoryPropertyBag> create();

  // IPropertyBag. Read fails with E_INVALIDARG when nothing is stored under the name; a
  // value asked for in a kind other than VT_EMPTY is converted to it. As with every bag, the
  // VARIANT handed to Read names the kind wanted and holds no value of its own.
  HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) override;
  HRESULT Write(LPCOLESTR name, VARIANT* value) override;

  // Direct access for hosts and tests.
  std::vector<std::u16string> keys() const;
  bool contains(std::u16string_view key) const;
  com::Variant value(std::u16string_view key) const;  // Empty when absent
  void set(std::u16string_view key, const com::Variant& value);
  void erase(std::u16string_view key);
  void clear();

  // Every Read and Write call's name, in order, whatever its outcome.
  const std::vector<std::u16string>& reads() const { return reads_; }
  const std::vector<std::u16string>& writes() const { return writes_; }

  // Makes every Read (or Write) of `key` fail with `code`, the description set as the
  // thread's error info, until clear_failures.
  void fail_read(std::u16string key, HRESULT code, std::u16string description);
  void fail_write(std::u16string key, HRESULT code, std::u16string description);
  void clear_failures();

 private:
  MemoryPropertyBag() = default;
  ~MemoryPropertyBag() override;

  struct Failure {
    std::u16string key;
    HRESULT code;
    std::u16string description;
  };
  using Entry = std::pair<std::u16string, com::Variant>;

  Entry* find(std::u16string_view key);
  const Entry* find(std::u16string_view key) const;
  static const Failure* failure_for(const std::vector<Failure>& list, std::u16string_view key);

  std::vector<Entry> entries_;
  std::vector<std::u16string> reads_;
  std::vector<std::u16string> writes_;
  std::vector<Failure> read_failures_;
  std::vector<Failure> write_failures_;
};

}  // namespace ostrel::forms
