#!/usr/bin/env bash
# Usage: install-deps.sh [run|test|bench]
#
# Installs the Debian packages that one use of this tree needs. Safe to run
# again: it installs only what is missing and asks nothing.
#   run    building and running the program (make run): a first window in
#          minutes on a fresh machine
#   test   also the Debian package build and every test (make test, make
#          package); the default
#   bench  also what make bench needs
set -euo pipefail
set_name=${1:-test}

run=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libxcb1-dev libxcb-xkb-dev
  flite1-dev libflite1 libsdl2-dev libfontconfig-dev
  # the scalable icon, drawn when the program is built
  qt6-svg-dev
  # fonts embedded into the program at build time
  fonts-comic-neue fonts-liberation2
  # the Wayland lock: Qt's Wayland platform, its native handles, and the
  # shortcuts-inhibit protocol compiled in
  qt6-wayland qt6-base-private-dev libwayland-dev wayland-protocols
  # the screen kept on while the cards advance by themselves: the X server's
  # own blanking suspended (the desktops' is asked over D-Bus, in qt6-base-dev)
  libxcb-screensaver0-dev
)
test=(
  clang-format
  # headless end-to-end tests: display, window manager, sound server, X tools
  xvfb xauth openbox xdotool x11-utils x11-xserver-utils imagemagick libxcb-xtest0-dev
  pulseaudio pulseaudio-utils sox procps
  # the Debian package, built as Debian builds it, and its checks
  dpkg-dev debhelper fakeroot file desktop-file-utils appstream lintian devscripts
  # the other window managers the end-to-end tests run under, and wmctrl to set
  # window states from outside
  xfwm4 metacity fluxbox icewm i3-wm wmctrl
  # the X11 sessions of GNOME and KDE (147 packages, 42 MB to download, 197 MB installed)
  mutter kwin-x11
  # the Wayland sessions: sway, its key sender, screenshots and XWayland (for
  # the X clients its test bindings open); mutter's remote-desktop calls
  # (mutter is above) go through a session bus of the test's own
  sway wtype grim xwayland dbus-daemon libglib2.0-bin
  # the login screen's session: the kiosk compositor it runs the program in
  cage
  # weston on its X11 backend inside an Xvfb: a compositor without the
  # shortcuts-inhibit protocol, whose outputs are X windows that close
  weston
)
# The offline recogniser that judges the voice (37 MB), and the two programs
# families use for small children at a keyboard, whose key-to-sound figures
# the latency bench takes beside the program's: bambam (13 packages, 15.5 MB
# to download, 48 MB installed) and GCompris (18 packages, 47 MB, 91 MB).
bench=(pocketsphinx pocketsphinx-en-us bambam gcompris-qt)

case "$set_name" in
  run) packages=("${run[@]}") ;;
  test) packages=("${run[@]}" "${test[@]}") ;;
  bench) packages=("${run[@]}" "${test[@]}" "${bench[@]}") ;;
  *) echo "usage: $0 [run|test|bench]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then sudo=(); else sudo=(sudo -n); fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Another apt run on the machine (a second checkout setting up) is waited for, not failed on.
apt=(apt-get -o DPkg::Lock::Timeout=900)
"${sudo[@]}" "${apt[@]}" update -q
"${sudo[@]}" "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}"
