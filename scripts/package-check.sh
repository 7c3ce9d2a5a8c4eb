#!/usr/bin/env bash
# The Debian packages as a user gets them: built (scripts/package.sh), their contents listed
# and checked (dpkg -c), lintian run, installed with apt-get, the README's quick start run
# from them by a user with an empty home (nobody), a host built against the development
# package, then purged, and the machine's files compared before and after: nothing may be
# left outside home folders, the package manager's state and caches.
#
# Installs packages on this machine, so it runs as root, and last: CI runs it after the whole
# suite (scripts/test.sh), which never sees installed packages.
# Prints one line per check, each failure's output, and "N passed, N failed"; exits 1 when
# a check failed.
set -uo pipefail
cd "$(dirname "$0")/.."
checkout=$PWD
out=$checkout/build/packages
packages=(libostrel10 ostrel ostrel-workbench python3-ostrel libostrel-dev)
passed=0
failed=0

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-package-check-XXXXXX")
chmod 0755 "$work"
log=$work/log

# check NAME COMMAND...: runs the command, counts it, and shows its output when it fails.
check() {
  local name=$1
  shift
  if "$@" >"$log" 2>&1; then
    echo "  ok      $name"
    passed=$((passed + 1))
  else
    echo "  FAILED  $name"
    sed 's/^/    /' "$log" | tail -n 60
    failed=$((failed + 1))
  fi
}

finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

installed_packages() {
  dpkg-query -W -f='${db:Status-Status} ${Package}\n' "${packages[@]}" 2>/dev/null |
    awk '$1 != "not-installed" {print $2}'
}

purge() {
  local present
  present=$(installed_packages)
  [ -z "$present" ] && return 0
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq $present
}

cleanup() {
  purge >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

if [ "$(id -u)" -ne 0 ]; then
  echo "package-check.sh installs packages: run it as root" >&2
  failed=1
  finish
fi

echo "== package build"
check "the packages build (scripts/package.sh)" scripts/package.sh "$out"
[ "$failed" -eq 0 ] || finish
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib=usr/lib/$multiarch
deb() { ls "$out/$1"_*.deb; }

echo "== contents (dpkg -c)"
# contains PACKAGE PATH...: each path is in the package.
contains() {
  local package=$1 listing
  shift
  listing=$(dpkg -c "$(deb "$package")" | awk '{print $6}' | sed 's|^\./||; s|/$||') || return 1
  local missing=0
  for path in "$@"; do
    grep -qxF "$path" <<<"$listing" || { echo "$package lacks $path"; missing=1; }
  done
  return "$missing"
}
# lacks PACKAGE PATTERN...: no path of the package matches an extended regular expression.
lacks() {
  local package=$1 listing
  shift
  listing=$(dpkg -c "$(deb "$package")" | awk '{print $6}' | sed 's|^\./||') || return 1
  local found=0
  for pattern in "$@"; do
    if grep -E "$pattern" <<<"$listing"; then
      echo "$package holds what matches $pattern"
      found=1
    fi
  done
  return "$found"
}
check "libostrel10: the versioned libraries, the components and their drop-in" \
  contains libostrel10 "$lib/libostrel-com.so.10" "$lib/libostrel-forms.so.10" \
  "$lib/ostrel/Quorvane.ocx" "$lib/ostrel/ostrel-scripting.so" \
  "$lib/ostrel/registry.d/ostrel.reg" usr/share/doc/libostrel10/copyright
check "libostrel10: no development name, header or program" \
  lacks libostrel10 '^usr/lib/[^/]+/libostrel-[a-z]+\.so$' '^usr/include' '^usr/bin'
check "ostrel: the host, its prompt module, its manual page and its completion" \
  contains ostrel usr/bin/ostrel "$lib/ostrel-host/ostrel-prompt.so" \
  usr/share/man/man1/ostrel.1.gz usr/share/bash-completion/completions/ostrel
check "ostrel-workbench: the program, its desktop entry, icon and AppStream record" \
  contains ostrel-workbench usr/bin/ostrel-workbench \
  usr/share/applications/org.ostrel.Workbench.desktop \
  usr/share/icons/hicolor/scalable/apps/ostrel-workbench.svg \
  usr/share/metainfo/org.ostrel.Workbench.metainfo.xml
check "python3-ostrel: the package in dist-packages" \
  contains python3-ostrel usr/lib/python3/dist-packages/ostrel/__init__.py \
  usr/lib/python3/dist-packages/ostrel/_runtime.py
check "python3-ostrel: no note of a build's library folder" \
  lacks python3-ostrel '_location\.py$' '\.so'
check "libostrel-dev: headers, development names, CMake package and pkg-config file" \
  contains libostrel-dev usr/include/ostrel/com/api.h usr/include/ostrel/forms/container.h \
  usr/include/ostrel/quorvane/quorvane.h "$lib/libostrel-com.so" "$lib/libostrel-forms.so" \
  "$lib/cmake/Ostrel/OstrelConfig.cmake" "$lib/pkgconfig/ostrel.pc"

# depends_on PACKAGE DEPENDENCY: the package's Depends field names it.
depends_on() {
  dpkg-deb -f "$(deb "$1")" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qxF "$2" ||
    { echo "$1 does not depend on $2: $(dpkg-deb -f "$(deb "$1")" Depends)"; return 1; }
}
icu_package=$(dpkg-query -S "$(pkg-config --variable=libdir icu-i18n)/libicui18n.so.$(
  pkg-config --modversion icu-i18n | cut -d. -f1)" | cut -d: -f1)
check "libostrel10: depends on $icu_package, which the control loads when it groups a number" \
  depends_on libostrel10 "$icu_package"

unpacked=$work/unpacked
for package in "${packages[@]}"; do dpkg -x "$(deb "$package")" "$unpacked"; done
no_search_paths() {
  local file bad=0
  while IFS= read -r -d '' file; do
    head -c 4 "$file" | grep -q 'ELF' || continue
    if readelf -d "$file" | grep -E '\((RUNPATH|RPATH)\)'; then
      echo "${file#"$unpacked"/} has a search path"
      bad=1
    fi
  done < <(find "$unpacked" -type f -print0)
  return "$bad"
}
check "no installed file carries a library search path" no_search_paths
drop_in_names_installed_files() {
  local drop_in=$unpacked/$lib/ostrel/registry.d/ostrel.reg path bad=0
  grep -q 'TypeLib' "$drop_in" || { echo "the drop-in has no type library"; bad=1; }
  grep -q 'Interface' "$drop_in" || { echo "the drop-in has no interface"; bad=1; }
  while read -r path; do
    [ -f "$unpacked$path" ] || { echo "the drop-in names $path, which no package holds"; bad=1; }
  done < <(grep -oE '"/[^",]+' "$drop_in" | tr -d '"' | sort -u)
  return "$bad"
}
check "the drop-in names the installed libraries (classes, type library, interfaces)" \
  drop_in_names_installed_files

check "the desktop entry is valid" \
  desktop-file-validate "$unpacked/usr/share/applications/org.ostrel.Workbench.desktop"
check "the AppStream record is valid" \
  appstreamcli validate --no-net "$unpacked/usr/share/metainfo/org.ostrel.Workbench.metainfo.xml"

echo "== lintian"
check "lintian reports no error" lintian --fail-on error "$out"/*.changes

# Everything outside home folders, the package manager's state and its caches; temporary
# folders and the kernel's are not the machine's files.
machine_files() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
    -o -path /var/tmp -o -path /home -o -path /root -o -path /work -o -path /var/lib/dpkg \
    -o -path /var/lib/apt -o -path /var/cache -o -path /var/log/apt -o -path "$checkout" \
    -o -path "${TMPDIR:-/tmp}" \) -prune -o -print 2>/dev/null |
    grep -vxE '/var/log/(dpkg|alternatives)\.log|.*/[^/]*\.cache' | sort
}

echo "== installed"
purge >/dev/null 2>&1
machine_files >"$work/before"
install_all() {
  local files=()
  for package in "${packages[@]}"; do files+=("$(deb "$package")"); done
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${files[@]}"
}
failed_before=$failed
check "apt-get install of the packages" install_all
if [ "$failed" -eq "$failed_before" ]; then
  # A user with an empty home and no setting: nobody, in a fresh folder of its own.
  as_nobody() {
    setpriv --reuid=nobody --regid=nogroup --clear-groups \
      env -i PATH=/usr/bin:/bin HOME="$work/home" TMPDIR="$work/home" LC_ALL=C.UTF-8 "$@"
  }
  mkdir -p "$work/home" && chown nobody:nogroup "$work/home"
  cp README.md tests/readme/check_readme.py "$work/" && chmod 0644 "$work"/README.md
  check "the README's quick start, as a user with an empty home" \
    as_nobody /usr/bin/python3 "$work/check_readme.py" "$work/README.md" - \
    --section "Installing the Debian packages" "Embedding the control in a host program"

  host_uses_installed_libraries() {
    ldd /usr/bin/ostrel | grep -E "libostrel-(com|forms)\.so\.10 => (/usr)?/lib/$multiarch/" | wc -l |
      grep -qx 2 || { ldd /usr/bin/ostrel; return 1; }
  }
  check "ostrel finds its libraries in their installed place" host_uses_installed_libraries
  prompt_runs_on_a_terminal() {
    # The prompt's line editing is a module of its own, loaded from its installed place.
    { printf 'FolderName=/\nFolderExist\n'; sleep 2; printf '\004'; } |
      as_nobody timeout 30 script -qec ostrel /dev/null | tr -d '\r' |
      grep -qF "FolderExist = True (Boolean)"
  }
  check "the installed prompt runs steps on a terminal" prompt_runs_on_a_terminal
  python_uses_the_packages_runtime() {
    as_nobody /usr/bin/python3 -c "import ostrel; ostrel.Dispatch('Ostrel.Quorvane'); \
print(open('/proc/self/maps').read())" | grep -q " /$lib/libostrel-com.so.10.0.0$"
  }
  check "the Python client loads the runtime of its package" python_uses_the_packages_runtime
  trace_names_the_drop_in() {
    as_nobody env OSTREL_TRACE=registry ostrel FileExist 2>&1 |
      grep -F "key Ostrel.Quorvane from /$lib/ostrel/registry.d/ostrel.reg"
  }
  check "OSTREL_TRACE=registry names the drop-in a class came from" trace_names_the_drop_in
  unregister_is_refused() {
    local said
    if said=$(as_nobody ostrel unregister "/$lib/ostrel/Quorvane.ocx" 2>&1); then
      echo "unregister succeeded: $said"
      return 1
    fi
    grep -F "registered for the machine by /$lib/ostrel/registry.d/ostrel.reg" <<<"$said"
  }
  check "a user's unregister of a machine's class is refused, naming the drop-in" \
    unregister_is_refused
  manual_says_where_registries_are() {
    local page
    page=$(MANPAGER=cat MANWIDTH=100 man ostrel 2>/dev/null) || return 1
    grep -F "/usr/lib/<multiarch>/ostrel/registry.d" <<<"$page" &&
      grep -F "/etc/ostrel/registry.d" <<<"$page" && grep -F "OSTREL_SYSTEM_REGISTRY" <<<"$page"
  }
  check "the manual page says where the registries are" manual_says_where_registries_are
  host_builds_on_the_development_package() {
    local flags
    flags=$(pkg-config --cflags --libs ostrel) || return 1
    # shellcheck disable=SC2086
    c++ -std=c++20 examples/embed_quorvane.cpp $flags -o "$work/embed" || return 1
    printf 'abc' >"$work/home/a.txt"
    as_nobody "$work/embed" "$work/home/a.txt" | grep -x "FileExist: True"
  }
  check "a host built with pkg-config on libostrel-dev drives the control" \
    host_builds_on_the_development_package
fi

echo "== purged"
check "apt-get purge of the packages" purge
nothing_left() {
  machine_files >"$work/after"
  if ! diff "$work/before" "$work/after" >"$work/difference"; then
    echo "files that differ (< before, > after):"
    cat "$work/difference"
    return 1
  fi
}
check "nothing is left behind outside home folders, state and caches" nothing_left
finish
