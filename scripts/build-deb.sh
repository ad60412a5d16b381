#!/usr/bin/env bash
# Usage: build-deb.sh <out-dir> [work-dir]
#
# Builds the Debian package as Debian builds it (dpkg-buildpackage -us -uc -b
# on debian/) in a clean copy of this tree, and leaves the package, its
# -dbgsym package, .buildinfo and .changes in out-dir. The copy keeps the
# checkout's own build folders out of the package build, and what
# dpkg-buildpackage writes beside the tree out of the checkout's parent.
# work-dir is kept (the reproducibility test builds in a folder of its
# choosing); without it a temporary one is used and removed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)
if [[ -n ${2:-} ]]; then
  work=$2
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/quibbet-deb.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
work=$(cd "$work" && pwd)
src="$work/quibbet"
rm -rf "$src"
mkdir "$src"

# The files a fresh clone would have, and those not yet committed.
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
     while IFS= read -r -d '' f; do [[ -e $f ]] && printf '%s\0' "$f"; done |
     tar --null -T - -cf -) | tar -xf - -C "$src"
else
  tar -C "$root" --exclude=./.git --exclude=./build --exclude='./build-*' -cf - . | tar -xf - -C "$src"
fi

echo "building the Debian package in $src"
(cd "$src" && dpkg-buildpackage -us -uc -b -j"${JOBS:-$(nproc)}") >"$work/build.log" 2>&1 ||
  { tail -n 60 "$work/build.log"; echo "dpkg-buildpackage failed: the whole log is $work/build.log"; exit 1; }
rm -f "$out"/quibbet_*.deb "$out"/quibbet-dbgsym_*.deb "$out"/quibbet_*.buildinfo "$out"/quibbet_*.changes
mv "$work"/quibbet_*.deb "$work"/quibbet-dbgsym_*.deb "$work"/quibbet_*.buildinfo "$work"/quibbet_*.changes "$out"/
ls "$out"/quibbet_*.deb "$out"/quibbet-dbgsym_*.deb
