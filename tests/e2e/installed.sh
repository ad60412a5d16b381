#!/usr/bin/env bash
# Usage: installed.sh <build-dir> <e2e_test> <e2e_cage_test>
#
# The program as a family gets it: the Debian package built from this tree
# (scripts/build-deb.sh, dpkg-buildpackage) is installed into the machine,
# `quibbet` is started by its name from PATH on a desktop of its own
# (run_e2e.sh), the login screen's session it installs is started from its
# Exec line as a display manager starts it (run_cage.sh), and the package is
# removed again afterwards.
# Where the machine cannot take the package (not root and no password-less
# sudo, no dpkg, or a quibbet package installed already, which must stay as it
# is), the same files are installed with `cmake --install` into a temporary
# prefix instead; the first line of output says which was done.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
e2e_test=$(realpath "$2")
cage_test=$(realpath "$3")

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo -n)
installed_already() { dpkg-query -W -f='${Status}' quibbet 2>/dev/null | grep -q 'install ok installed'; }

mode=dpkg why=
if ! command -v dpkg >/dev/null; then
  mode=prefix why="there is no dpkg"
elif ! "${as_root[@]}" true 2>/dev/null; then
  mode=prefix why="not root and no password-less sudo"
elif installed_already; then
  mode=prefix why="a quibbet package is installed already and stays as it is"
fi

work=$(mktemp -d /tmp/quibbet-installed.XXXXXX)
cleanup() {
  local status=$?
  if [[ $mode == dpkg ]] && installed_already; then
    "${as_root[@]}" dpkg --purge quibbet >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; status=1; }
    if installed_already || [[ -e /usr/bin/quibbet ]]; then
      echo "FAIL the package could not be removed again"; status=1
    else
      echo "removed the package again (dpkg --purge quibbet)"
    fi
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() { echo "FAIL $*"; exit 1; }

if [[ $mode == dpkg ]]; then
  echo "installing the Debian package into this machine (dpkg -i), removing it afterwards"
  # package_deb built it the Debian way into the build folder; by hand it is built here.
  if ! ls "$build"/quibbet_*.deb >/dev/null 2>&1; then
    bash "$here/../../scripts/build-deb.sh" "$build" >"$work/build.log" 2>&1 ||
      { cat "$work/build.log"; fail "the package was not built"; }
  fi
  deb=$(ls "$build"/quibbet_*.deb | head -n 1)
  echo "the package: $deb"
  "${as_root[@]}" dpkg -i "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "dpkg -i $deb"; }
  prefix=/usr
  files=$(dpkg -L quibbet | while read -r f; do [[ -f $f ]] && echo "$f"; done)
else
  echo "installing with cmake --install into a temporary prefix: $why"
  prefix="$work/prefix"
  cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install"; }
  files=$(find "$prefix" -type f)
  export PATH="$prefix/bin:$PATH"
fi

# What the menu, the software centre and man need, where they look for it.
for want in bin/quibbet libexec/quibbet/quibbet-session share/wayland-sessions/quibbet.desktop \
            share/applications/quibbet.desktop share/metainfo/quibbet.metainfo.xml \
            share/icons/hicolor/48x48/apps/quibbet.png share/icons/hicolor/256x256/apps/quibbet.png \
            share/icons/hicolor/scalable/apps/quibbet.svg share/man/man6/quibbet.6.gz; do
  grep -qx "$prefix/$want" <<<"$files" || fail "$prefix/$want is not installed"
done
# Everything the program needs is inside the executable; the session's
# launcher lies beside it.
if grep -v "^$prefix/\(bin\|share\)/\|^$prefix/libexec/quibbet/quibbet-session$" <<<"$files" | grep -q .; then
  fail "files outside bin/ and share/: $(grep -v "^$prefix/\(bin\|share\)/" <<<"$files" | head -n 3)"
fi
desktop-file-validate "$prefix/share/wayland-sessions/quibbet.desktop" ||
  fail "the session file does not validate"

found=$(command -v quibbet) || fail "quibbet is not on PATH"
[[ $found == "$prefix/bin/quibbet" ]] || fail "PATH finds $found, not the installed $prefix/bin/quibbet"
version=$(quibbet --version) || fail "quibbet --version"
echo "PATH finds $found: $version"

# Both windows, the greeting, the first press shows 1, Close ends it.
E2E_SHOTS="$build/e2e-shots/installed" \
  bash "$here/run_e2e.sh" quibbet "$e2e_test" windowsAndGreeting numbersDeck closeAfterStartup || exit 1

# The login screen's session, as a display manager starts it: as a user, with
# the installed session file's Exec line. Its paths are the package's, so a
# temporary prefix cannot serve it.
if [[ $mode == dpkg ]]; then
  E2E_SHOTS="$build/e2e-shots/installed" bash "$here/run_cage.sh" "$prefix/share/wayland-sessions/quibbet.desktop" \
    "$cage_test" || exit 1
else
  echo "SKIP the login screen's session: its Exec line names the package's paths ($why)"
fi
