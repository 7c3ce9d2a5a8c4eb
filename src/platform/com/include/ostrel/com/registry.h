// The registry: keys below HKEY_CLASSES_ROOT holding string and 32-bit values, kept in one
// text file in the ".reg" export format ("Windows Registry Editor Version 5.00").
//
// Key paths are relative to HKEY_CLASSES_ROOT, components separated by '\', and compare
// without regard to ASCII case, as the platform's keys do. A value name that is empty is the
// key's default value ("@" in the file).
//
// The user's file is `OSTREL_REGISTRY`, else
// ${XDG_DATA_HOME:-$HOME/.local/share}/ostrel/registry.reg. Beneath it lies the machine's
// registry: the drop-in files *.reg of the folders that `OSTREL_SYSTEM_REGISTRY` names
// (separated by ':'; set and empty, none), else of the packages' folder
// (<libdir>/ostrel/registry.d) and the administrator's (/etc/ostrel/registry.d), read in the
// order of their names; a file in the administrator's folder replaces the package file of its
// name. A class, ProgID, type library or interface subtree (CLSID\{...}, TypeLib\{...},
// Interface\{...}, any other key at the top) that the user's file holds replaces the machine's
// whole subtree; every other key comes from the machine. Writes go to the user's file only.
// A drop-in file, and its folder, must be root's and writable by no one else; anything else
// is refused with ComError(E_ACCESSDENIED) naming it, on every read.
// Reads use a parsed copy that is re-read only when the file changes: a write through this
// runtime, in any process, is seen by the next read; a change made by other means (an editor)
// within a few tens of milliseconds. Every write takes a lock beside the file, re-reads it,
// applies the change and replaces the file by write, sync and rename, so writers in different
// processes lose nothing and a crash leaves the old or the new file whole; a write also removes
// the temporary files that killed writers left. A file that cannot be parsed is reported with
// its path and line, and is never overwritten. A missing file is an empty registry.
//
// The registry names the libraries that every host loads, so it must be safe from other users:
// a regular file owned by this user or root, not writable by its group or others, in a folder
// that its group and others cannot write unless it is sticky. A registry named through a link
// is the file the link points at, and the link's folder must be safe too; its lock lies beside
// that file. Anything else is refused with ComError(E_ACCESSDENIED), naming the file and its
// mode, on reads and writes alike; so is a lock file that is not the registry owner's own
// regular file. A FIFO or a device is refused without waiting on it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel/com/api.h"

namespace ostrel::com::registry {

struct OSTREL_COM_API Value {
  enum Kind { kString, kDword };
  Kind kind = kString;
  std::u16string text;  // kString
  DWORD number = 0;     // kDword

  static Value string(std::u16string text) { return {kString, std::move(text), 0}; }
  static Value dword(DWORD number) { return {kDword, {}, number}; }
  friend bool operator==(const Value& a, const Value& b) {
    return a.kind == b.kind && (a.kind == kString ? a.text == b.text : a.number == b.number);
  }
};

// One consistent state of the registry's keys and values: a tree of keys, each holding its
// values and its subkeys by folded name, so that a key costs its own name and no more, however
// deep it lies.
//
// Names are checked when they go in: a key path with an empty component, a component longer
// than kMaxKeyNameLength, a path deeper than kMaxKeyDepth, or a key, name or text holding NUL,
// CR, LF or a lone surrogate (which the file cannot carry), throws ComError(E_INVALIDARG).
class OSTREL_COM_API Hive {
 public:
  // The platform's own limits on a key.
  static constexpr size_t kMaxKeyNameLength = 255;  // UTF-16 units of one component
  static constexpr size_t kMaxKeyDepth = 512;       // components of a path

  Hive();
  Hive(const Hive& other);
  Hive(Hive&& other) noexcept;
  Hive& operator=(Hive other) noexcept;
  ~Hive();

  bool has_key(std::u16string_view key) const;
  std::optional<Value> value(std::u16string_view key, std::u16string_view name) const;
  // Names of the key's direct subkeys, and its values, in a stable order.
  std::vector<std::u16string> subkeys(std::u16string_view key) const;
  std::vector<std::pair<std::u16string, Value>> values(std::u16string_view key) const;
  // Every key with its full path, parents before children.
  std::vector<std::u16string> keys() const;

  // Creates the key and any missing parents.
  void create_key(std::u16string_view key);
  // Creates the key as needed.
  void set_value(std::u16string_view key, std::u16string_view name, Value value);
  // Each returns whether something was removed.
  bool delete_value(std::u16string_view key, std::u16string_view name);
  // Removes the key only when it holds no values and no subkeys.
  bool delete_empty_key(std::u16string_view key);
  // Removes the key with all its subkeys and values.
  bool delete_tree(std::u16string_view key);

  friend OSTREL_COM_API bool operator==(const Hive& a, const Hive& b);

 private:
  struct NamedValue;
  struct Key;
  friend class HiveReader;  // the file's parser, which fills keys one line at a time
  Key* find(std::u16string_view key) const;
  Key& make(std::u16string_view key);
  // The key that holds `key`, and `key`'s last component in `last`; null when there is none.
  Key* parent_of(std::u16string_view key, std::u16string_view& last) const;
  static void put(Key& key, std::u16string_view name, Value value);

  std::unique_ptr<Key> root_;
};

// The file's text for a hive, and the hive of a text. `origin` names the file in the
// description of a parse failure: ComError(REGDB_E_READREGDB, "<origin>, line N: ...").
OSTREL_COM_API std::string format(const Hive& hive);
OSTREL_COM_API Hive parse(std::string_view text, const std::string& origin);

// The user's registry file in use now, as named (before any link is followed); hosts name it in
// their messages. Throws ComError(REGDB_E_READREGDB) when there is no home folder to keep it in.
OSTREL_COM_API std::string path();

// The folders of the machine's drop-in files, in the order they are read: the packages' and
// the administrator's, or those that OSTREL_SYSTEM_REGISTRY names.
OSTREL_COM_API std::vector<std::string> system_folders();
// The packages' folder and the administrator's, as built in.
OSTREL_COM_API std::string package_folder();
OSTREL_COM_API std::string administrator_folder();

// Makes `file` the whole registry of this process from now on, with nothing beneath it: for a
// host that writes a drop-in file of the machine's registry (ostrel register --system).
// system_folders() still names the folders that would lie beneath.
OSTREL_COM_API void use_only(std::string file);

// The file that holds `key` as reads see it: the user's file (as path() names it) or a drop-in
// file; empty where no file holds the key. Throws as snapshot() does.
OSTREL_COM_API std::string origin(std::u16string_view key);

// The current state, the user's file over the machine's; throws ComError(REGDB_E_READREGDB) when
// the file cannot be read or parsed, ComError(E_ACCESSDENIED) when it is refused.
OSTREL_COM_API std::shared_ptr<const Hive> snapshot();

// A transaction on the user's file: locks, re-reads it, applies `change` to its keys alone
// (the machine's are not among them) and writes the result (nothing is written
// when `change` leaves the hive as it was, or throws; its exception passes through). Throws
// ComError(REGDB_E_WRITEREGDB) when the file cannot be read, parsed or written, and then leaves
// it as it was; a failed sync of the folder after the rename fails too, with the new file in
// place. Throws ComError(E_ACCESSDENIED) when the file or its lock is refused. `change` may read
// the registry but must not start another transaction: the lock is per open file, so a nested one
// would wait for this one for ever.
OSTREL_COM_API void update(const std::function<void(Hive&)>& change);

// Single steps, each its own read or transaction.
OSTREL_COM_API std::optional<Value> query_value(std::u16string_view key, std::u16string_view name);
OSTREL_COM_API std::vector<std::u16string> subkeys(std::u16string_view key);
OSTREL_COM_API std::vector<std::pair<std::u16string, Value>> values(std::u16string_view key);
OSTREL_COM_API void create_key(std::u16string_view key);
OSTREL_COM_API void set_value(std::u16string_view key, std::u16string_view name, Value value);
OSTREL_COM_API bool delete_value(std::u16string_view key, std::u16string_view name);
OSTREL_COM_API bool delete_tree(std::u16string_view key);

}  // namespace ostrel::com::registry
