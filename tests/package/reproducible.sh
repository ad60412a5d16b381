#!/usr/bin/env bash
# Usage: reproducible.sh <build-dir>
#
# The package built again, later, in another folder at another depth, under
# another time zone and umask, must be byte for byte the one the build folder
# holds (package_deb built it there). Where it is not, says which files in it
# differ.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/quibbet-reproducible.XXXXXX)
trap 'rm -rf "$work"' EXIT

first=$(ls "$build"/quibbet_*.deb "$build"/quibbet-dbgsym_*.deb 2>/dev/null)
[[ $(wc -l <<<"$first") -eq 2 ]] || { echo "FAIL the build folder has no package and -dbgsym package: $first"; exit 1; }

(umask 0002 && TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 \
   bash "$root/scripts/build-deb.sh" "$work/out" "$work/another/and/deeper/folder") || exit 1

status=0
for deb in $first; do
  again="$work/out/$(basename "$deb")"
  if cmp -s "$deb" "$again"; then
    echo "same bytes: $(basename "$deb") ($(stat -c %s "$deb") bytes)"
    continue
  fi
  status=1
  echo "FAIL $(basename "$deb") differs between the two builds"
  dpkg-deb -R "$deb" "$work/a" && dpkg-deb -R "$again" "$work/b" && diff -r "$work/a" "$work/b" | head -n 20
  dpkg-deb -c "$deb" >"$work/a.list" && dpkg-deb -c "$again" >"$work/b.list" && diff "$work/a.list" "$work/b.list" | head -n 20
  rm -rf "$work/a" "$work/b"
done
exit $status
