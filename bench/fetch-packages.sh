#!/usr/bin/env bash
# Downloads Debian packages into ROOT/debs, once, and unpacks each into
# ROOT/packages/<package>/ (marked .unpacked when complete).
#
#   bench/fetch-packages.sh ROOT PACKAGE...
set -euo pipefail
root=$1
shift
mkdir -p "$root/debs" "$root/packages"
updated=""
for p in "$@"; do
  if ! ls "$root/debs/${p}_"*.deb >/dev/null 2>&1; then
    if ! (cd "$root/debs" && apt-get download -q "$p" >/dev/null 2>&1); then
      [ -n "$updated" ] || { apt-get update -qq; updated=1; }
      (cd "$root/debs" && apt-get download -q "$p" >/dev/null)
    fi
  fi
  if [ ! -e "$root/packages/$p/.unpacked" ]; then
    rm -rf "$root/packages/$p"
    mkdir -p "$root/packages/$p"
    dpkg -x "$root/debs/${p}_"*.deb "$root/packages/$p"
    touch "$root/packages/$p/.unpacked"
  fi
done
