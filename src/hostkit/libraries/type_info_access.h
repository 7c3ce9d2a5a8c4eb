// Owners for the descriptions a type description lends out, so each is handed back however a
// walk over them ends.
#pragma once

#include <string>

#include "ostrel/com/bstr.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/typelib.h"

namespace ostrel::hostkit {

// Each owner asks the type information for one description when constructed and hands it back when
// destroyed, so an early return or an exception in a walk leaks nothing. A failed request leaves
// the pointer null: test the owner as a bool before using its arrow or star, which do not check.
// The owners keep a plain pointer to the ITypeInfo and no reference, so it must outlive them. The
// name helpers return plain strings, empty on failure.
class TypeAttr {
 public:
  explicit TypeAttr(ITypeInfo* info) : info_(info) {
    if (FAILED(info_->GetTypeAttr(&attr_))) attr_ = nullptr;
  }
  ~TypeAttr() {
    if (attr_) info_->ReleaseTypeAttr(attr_);
  }
  // A copy would release the same description twice.
  TypeAttr(const TypeAttr&) = delete;
  TypeAttr& operator=(const TypeAttr&) = delete;
  explicit operator bool() const { return attr_ != nullptr; }
  const TYPEATTR* operator->() const { return attr_; }

 private:
  ITypeInfo* info_;
  TYPEATTR* attr_ = nullptr;
};

// Holds one function description by index, from 0 up to but not including the type's cFuncs.
class FuncDesc {
 public:
  FuncDesc(ITypeInfo* info, UINT index) : info_(info) {
    if (FAILED(info_->GetFuncDesc(index, &desc_))) desc_ = nullptr;
  }
  ~FuncDesc() {
    if (desc_) info_->ReleaseFuncDesc(desc_);
  }
  FuncDesc(const FuncDesc&) = delete;
  FuncDesc& operator=(const FuncDesc&) = delete;
  explicit operator bool() const { return desc_ != nullptr; }
  const FUNCDESC* operator->() const { return desc_; }
  const FUNCDESC& operator*() const { return *desc_; }

 private:
  ITypeInfo* info_;
  FUNCDESC* desc_ = nullptr;
};

// Holds one variable or constant description by index, below the type's cVars.
class VarDesc {
 public:
  VarDesc(ITypeInfo* info, UINT index) : info_(info) {
    if (FAILED(info_->GetVarDesc(index, &desc_))) desc_ = nullptr;
  }
  ~VarDesc() {
    if (desc_) info_->ReleaseVarDesc(desc_);
  }
  VarDesc(const VarDesc&) = delete;
  VarDesc& operator=(const VarDesc&) = delete;
  explicit operator bool() const { return desc_ != nullptr; }
  const VARDESC* operator->() const { return desc_; }

 private:
  ITypeInfo* info_;
  VARDESC* desc_ = nullptr;
};

// The name of a member (its first name; the others name its parameters).
inline std::u16string member_name(ITypeInfo* info, MEMBERID id) {
  // Room for one name is enough, as the member's own name comes first.
  BSTR names[1] = {nullptr};
  UINT count = 0;
  if (FAILED(info->GetNames(id, names, 1, &count)) || count == 0) return {};
  // The caller owns the string GetNames returns, so it is adopted here to be freed.
  return com::Bstr::adopt(names[0]).str();
}

// The name of the type itself.
inline std::u16string type_name_of(ITypeInfo* info) {
  com::Bstr name;
  if (FAILED(info->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr)))
    return {};
  return name.str();
}

}  // namespace ostrel::hostkit
