#include "ostrel/forms/memory_property_bag.h"

#include <algorithm>

#include "ostrel/com/error.h"

namespace ostrel::forms {

namespace {
constexpr std::u16string_view kSource = u"Ostrel.PropertyBag";
}

com::ComPtr<MemoryPropertyBag> MemoryPropertyBag::create() {
  return com::ComPtr<MemoryPropertyBag>::adopt(new MemoryPropertyBag());
}

MemoryPropertyBag::~MemoryPropertyBag() = default;

MemoryPropertyBag::Entry* MemoryPropertyBag::find(std::u16string_view key) {
  for (auto& e : entries_)
    if (e.first == key) return &e;
  return nullptr;
}

const MemoryPropertyBag::Entry* MemoryPropertyBag::find(std::u16string_view key) const {
  for (const auto& e : entries_)
    if (e.first == key) return &e;
  return nullptr;
}

const MemoryPropertyBag::Failure* MemoryPropertyBag::failure_for(const std::vector<Failure>& list,
                                                                 std::u16string_view key) {
  for (const auto& f : list)
    if (f.key == key) return &f;
  return nullptr;
}

HRESULT MemoryPropertyBag::Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) {
  (void)log;
  if (!name || !value) return E_POINTER;
  const std::u16string_view key(name);
  reads_.emplace_back(key);
  if (const Failure* f = failure_for(read_failures_, key))
    return com::set_error_info(f->code, f->description, kSource, IID_IPropertyBag);
  const Entry* entry = find(key);
  if (!entry) return com::set_error_info(E_INVALIDARG, u"No such property", kSource);
  return com::boundary(kSource, IID_IPropertyBag, [&] {
    const VARTYPE wanted = value->vt;
    com::Variant result =
        wanted == VT_EMPTY ? com::Variant(entry->second) : entry->second.converted(wanted);
    // On the way in, `value` only names the kind wanted; it holds nothing to free.
    result.move_to(value);
  });
}

HRESULT MemoryPropertyBag::Write(LPCOLESTR name, VARIANT* value) {
  if (!name || !value) return E_POINTER;
  const std::u16string_view key(name);
  writes_.emplace_back(key);
  if (const Failure* f = failure_for(write_failures_, key))
    return com::set_error_info(f->code, f->description, kSource, IID_IPropertyBag);
  // A reference or an array would leave the bag pointing at the caller's memory.
  if (value->vt & (VT_BYREF | VT_ARRAY))
    return com::set_error_info(DISP_E_BADVARTYPE, u"A property bag keeps values, not references",
                               kSource, IID_IPropertyBag);
  return com::boundary(kSource, IID_IPropertyBag, [&] { set(key, com::Variant::copy_of(*value)); });
}

std::vector<std::u16string> MemoryPropertyBag::keys() const {
  std::vector<std::u16string> result;
  result.reserve(entries_.size());
  for (const auto& e : entries_) result.push_back(e.first);
  return result;
}

bool MemoryPropertyBag::contains(std::u16string_view key) const {
  return find(key) != nullptr;
}

com::Variant MemoryPropertyBag::value(std::u16string_view key) const {
  const Entry* entry = find(key);
  return entry ? entry->second : com::Variant();
}

void MemoryPropertyBag::set(std::u16string_view key, const com::Variant& value) {
  com::Variant copy(value);  // copied first: a failed copy leaves the bag as it was
  if (Entry* entry = find(key))
    entry->second = std::move(copy);
  else
    entries_.emplace_back(std::u16string(key), std::move(copy));
}

void MemoryPropertyBag::erase(std::u16string_view key) {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [key](const Entry& e) { return e.first == key; }),
                 entries_.end());
}

void MemoryPropertyBag::clear() {
  entries_.clear();
}

void MemoryPropertyBag::fail_read(std::u16string key, HRESULT code, std::u16string description) {
  read_failures_.push_back({std::move(key), code, std::move(description)});
}

void MemoryPropertyBag::fail_write(std::u16string key, HRESULT code, std::u16string description) {
  write_failures_.push_back({std::move(key), code, std::move(description)});
}

void MemoryPropertyBag::clear_failures() {
  read_failures_.clear();
  write_failures_.clear();
}

}  // namespace ostrel::forms
