#include "objects/wildcards.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include "calls/descriptor.h"
#include "items/place.h"
#include "paths/name_text.h"
#include "paths/paths.h"
#include "walks/tree_walk.h"

namespace ostrel::scripting {
namespace {

bool is_separator(char16_t c) {
  return c == u'\\' || c == u'/';
}

bool is_drive_letter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Where the last component starts: after the last separator, or after a leading "X:".
size_t last_component_start(std::u16string_view text) {
  size_t start = text.size();
  while (start > 0 && !is_separator(text[start - 1])) --start;
  if (start == 0 && text.size() >= 2 && is_drive_letter(text[0]) && text[1] == u':') start = 2;
  return start;
}

std::u32string code_points(std::u16string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    out += c;
  }
  return out;
}

bool matches_kind(unsigned char type, ItemKind kind) {
  return kind == ItemKind::kFolder ? type == DT_DIR : (type == DT_REG || type == DT_LNK);
}

}  // namespace

bool has_wildcards(std::u16string_view text) {
  std::u16string_view last = text.substr(last_component_start(text));
  return last.find_first_of(u"*?") != std::u16string_view::npos;
}

bool wildcard_match(std::u16string_view pattern_text, std::u16string_view name_text) {
  const std::u32string pattern = code_points(pattern_text);
  const std::u32string name = code_points(name_text);
  // The greedy match with one point of return: the last "*" seen and where it stood in name.
  size_t p = 0, n = 0, star = std::u32string::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == U'*') {
      star = p++;
      star_n = n;
    } else if (star != std::u32string::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

std::vector<WildcardMatch> expand_wildcards(std::u16string_view text, ItemKind kind) {
  const size_t start = last_component_start(text);
  const std::u16string_view pattern = text.substr(start);
  std::u16string folder_text(text.substr(0, start));
  if (folder_text.empty()) folder_text = u".";
  std::shared_ptr<DirHandle> folder = hold_folder(reach_place(folder_text).where);

  // A descriptor of its own for the listing: the held one's read position is shared.
  Descriptor listing(::openat(folder->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing) fail_errno(errno, ItemKind::kFolder);
  EntryList entries;
  if (int err = entries.read(listing.get())) fail_errno(err, ItemKind::kFolder);
  // Where "." lists another inode than the folder's own, the listing's numbers are not the
  // items' (an overlay file system): the kind and the device still prove the item.
  const bool inodes_listed = entries.self_inode() == 0 || entries.self_inode() == folder->ino();

  std::vector<WildcardMatch> matches;
  for (size_t i = 0; i < entries.size(); ++i) {
    const char* name = entries.name(i);
    unsigned char type = entries.type(i);
    if (type == DT_UNKNOWN) type = entry_type(folder->fd(), name);
    if (!matches_kind(type, kind) || !wildcard_match(pattern, bytes_to_utf16(name))) continue;
    Location where(folder, join_path(folder->path(), name));
    ItemStatus status = status_of(where, kind);
    const bool same_kind =
        kind == ItemKind::kFolder ? is_folder(status.st) : is_file_like(status.st);
    const bool same_device =
        makedev(status.st.stx_dev_major, status.st.stx_dev_minor) == folder->dev();
    if (!same_kind || !same_device || (inodes_listed && status.st.stx_ino != entries.inode(i)))
      fail(CTL_E_PATHFILEACCESSERROR);
    matches.push_back({std::move(where), status});
  }
  if (matches.empty()) fail(kind == ItemKind::kFile ? CTL_E_FILENOTFOUND : CTL_E_PATHNOTFOUND);
  return matches;
}

}  // namespace ostrel::scripting
