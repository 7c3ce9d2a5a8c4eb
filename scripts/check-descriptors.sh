#!/usr/bin/env bash
# Fails on a raw close() in the platform's sources: every descriptor there belongs to the one
# owner, ostrel/com/unique_fd.h. Two kinds of line pass: the owner's own close, and a close
# whose failure is checked after the owner has let the descriptor go
# (`close(fd.release()) != 0`, a writer that must see the close's own error).
# scripts/raw-close-allowed.txt lists the files that still close by hand, one path a line;
# each is removed from it once converted, and the check then holds for it too.
set -euo pipefail
cd "$(dirname "$0")/.."
allowed_list=scripts/raw-close-allowed.txt
owner=src/platform/com/include/ostrel/com/unique_fd.h

allowed=$(grep -v -e '^#' -e '^$' "$allowed_list" 2>/dev/null || true)
found=0
while IFS= read -r hit; do
  file=${hit%%:*}
  [ "$file" = "$owner" ] && continue
  grep -qxF "$file" <<<"$allowed" && continue
  echo "raw close (hold the descriptor in UniqueFd): $hit"
  found=1
done < <(grep -rnE --include='*.cpp' --include='*.h' '(^|[^A-Za-z0-9_.>])(::)?close\(' src/platform |
  grep -vE ':[0-9]+: *//' |
  grep -vE '(::)?close\([A-Za-z_][A-Za-z0-9_]*\.release\(\)\) != 0' || true)

# A listed file that no longer closes by hand is a stale entry: the list only shrinks.
while IFS= read -r file; do
  [ -n "$file" ] || continue
  if ! grep -qE '(^|[^A-Za-z0-9_.>])(::)?close\(' "$file" 2>/dev/null; then
    echo "stale entry in $allowed_list (no raw close left): $file"
    found=1
  fi
done <<<"$allowed"
exit "$found"
