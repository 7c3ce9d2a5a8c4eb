// The four changeable flags of an attribute number, and the nine attribute members as the
// flag steps each one runs on the open file.
#pragma once

#include <cstdint>

#include "ostrel/com/types.h"

namespace ostrel::control {

// The four changeable flags.
enum AttributeFlag : LONG { kReadOnly = 1, kHidden = 2, kSystem = 4, kArchive = 32 };

enum AttributeMember : uint8_t {
  kDelAttributesAll,
  kInstallAttributesArchive,
  kInstallAttributesReadonly,
  kInstallAttributesHidden,
  kInstallAttributesSystem,
  kDelAttributesArchive,
  kDelAttributesReadonly,
  kDelAttributesHidden,
  kDelAttributesSystem,
};

// One step on CurrentFile's attribute number: set or clear one flag, writing only when the
// flag changes.
struct FlagStep {
  enum Change : uint8_t { kSet, kClear };
  AttributeMember member;
  Change change;
  LONG flag;
};

// Every step of every attribute member, a member's steps in the order they run.
// DelAttributesAll's steps are ClearProtectiveFlags, which DelFile and the tree clear run too.
inline constexpr FlagStep kAttributeMemberSteps[] = {
    {kDelAttributesAll, FlagStep::kClear, kSystem},
    {kDelAttributesAll, FlagStep::kClear, kReadOnly},
    {kDelAttributesAll, FlagStep::kClear, kHidden},
    {kDelAttributesAll, FlagStep::kClear, kArchive},
    {kInstallAttributesArchive, FlagStep::kSet, kArchive},
    {kInstallAttributesReadonly, FlagStep::kSet, kReadOnly},
    {kInstallAttributesHidden, FlagStep::kSet, kHidden},
    {kInstallAttributesSystem, FlagStep::kSet, kSystem},
    {kDelAttributesArchive, FlagStep::kClear, kArchive},
    {kDelAttributesReadonly, FlagStep::kClear, kReadOnly},
    {kDelAttributesHidden, FlagStep::kClear, kHidden},
    {kDelAttributesSystem, FlagStep::kClear, kSystem},
};

}  // namespace ostrel::control
