#!/usr/bin/env bash
# Usage: run_e2e.sh <quibbet> <test-program> [test-program arguments...]
#
# Gives the end-to-end test a desktop of its own: an X server, a window manager
# and a sound server that nothing else uses, so that other tests running on the
# same machine neither see nor disturb it. Everything started here is stopped
# by its process id on the way out; other sessions' servers are never touched.
set -uo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: $0 <quibbet> <test-program> [args...]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
# A bare name is the installed program, started from PATH as a desktop would.
if [[ $1 == */* ]]; then
  quibbet=$(realpath "$1")
  shots_default=$(dirname "$quibbet")/e2e-shots
else
  quibbet=$1
  command -v "$quibbet" >/dev/null || { echo "run_e2e: $quibbet is not on PATH" >&2; exit 2; }
  shots_default=$(pwd)/e2e-shots
fi
program=$(realpath "$2")
shift 2

for tool in Xvfb xrandr xdotool wmctrl xwininfo xprop xdpyinfo xmodmap pulseaudio pactl parec; do
  command -v "$tool" >/dev/null || { echo "run_e2e: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 2; }
done

source "$here/x_server.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/quibbet-e2e.XXXXXX")
pids=()

stop_all() {
  local status=$?
  stop_started
  rm -rf "$work"
  exit "$status"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# ---- Screens side by side, E2E_SCREENS="1024x600" or "1280x1024+1280x1024":
# one X screen wide enough for all, split into monitors.
IFS=+ read -ra monitors <<<"${E2E_SCREENS:-1280x1024}"
width=0 height=0
for m in "${monitors[@]}"; do width=$((width + ${m%x*})); height=$((${m#*x} > height ? ${m#*x} : height)); done

# ---- X server on a display nobody holds.
start_x_server "${width}x${height}" || exit 1
# For tests that stop the server for a moment, as a starved one stops.
export E2E_XSERVER_PID=$xvfb_pid
echo "run_e2e: X server on $DISPLAY (pid $xvfb_pid)"
if [[ ${#monitors[@]} -gt 1 ]]; then
  x=0 names=(first second third fourth)
  for i in "${!monitors[@]}"; do
    m=${monitors[i]}
    xrandr --setmonitor "${names[i]}" "${m%x*}/300x${m#*x}/200+$x+0" "$([[ $i -eq 0 ]] && echo screen || echo none)"
    x=$((x + ${m%x*}))
  done
  xrandr --listmonitors
fi

# ---- Window manager: keep-above, fullscreen, focus and Alt+Tab/Alt+F4 only
# mean something under a real one. E2E_WM picks which (openbox by default).
wm=${E2E_WM:-openbox}
case "$wm" in
  openbox) wm_cmd=(openbox --config-file "$here/openbox-rc.xml") ;;
  xfwm4) wm_cmd=(xfwm4) ;;
  metacity) wm_cmd=(metacity) ;;
  fluxbox) wm_cmd=(fluxbox) ;;
  icewm) wm_cmd=(icewm) ;;
  i3) wm_cmd=(i3 -c "$here/i3-config") ;;
  mutter) wm_cmd=(mutter --x11 --replace) ;;
  kwin_x11) wm_cmd=(kwin_x11 --replace) ;;
  *) echo "run_e2e: unknown E2E_WM '$wm' (openbox, xfwm4, metacity, fluxbox, icewm, i3, mutter, kwin_x11)" >&2; exit 2 ;;
esac
command -v "${wm_cmd[0]}" >/dev/null || { echo "run_e2e: $wm is missing (scripts/install-deps.sh installs it)" >&2; exit 2; }
# The window managers' own settings and caches go to this run's home, not the user's.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
if [[ $wm == xfwm4 || $wm == mutter || $wm == kwin_x11 ]]; then
  # xfwm4 reads its settings from xfconfd, which a session bus starts on
  # demand; mutter and kwin_x11 will not start without one.
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$work/bus" >"$work/dbus.log" 2>&1 &
  pids+=($!)
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
  for _ in $(seq 100); do [[ -S "$work/bus" ]] && break; sleep 0.05; done
fi
"${wm_cmd[@]}" >"$work/wm.log" 2>&1 &
pids+=($!)
export E2E_WM_PID=$!
for _ in $(seq 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
  echo "run_e2e: $wm did not come up" >&2; cat "$work/wm.log" >&2; exit 1
fi
echo "run_e2e: window manager $wm"
export E2E_WM="$wm"

# ---- Sound server with a null sink whose monitor the test records.
export XDG_RUNTIME_DIR="$work/run"
source "$here/sound_server.sh"
start_sound_server || exit 1

export QT_QPA_PLATFORM=xcb QUIBBET_EXE="$quibbet"
unset WAYLAND_DISPLAY
export E2E_SHOTS="${E2E_SHOTS:-$shots_default}"
mkdir -p "$E2E_SHOTS"

# Run in the background and wait, so that a TERM from ctest's timeout reaches the trap.
"$program" "$@" &
test_pid=$!
pids+=("$test_pid")
wait "$test_pid"
status=$?
pids=("${pids[@]:0:${#pids[@]}-1}")
exit "$status"
