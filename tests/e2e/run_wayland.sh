#!/usr/bin/env bash
# Usage: E2E_COMPOSITOR=sway|mutter|weston run_wayland.sh <quibbet> <wl_pointer> <test-program> [args...]
#
# Gives the end-to-end test a Wayland desktop of its own, headless: the
# compositor with a 1920x1080 output (sway; mutter and weston with a second one
# beside it), its own runtime folder and D-Bus, and a sound server with a null
# sink. Everything started here is stopped by its
# process id on the way out.
#
# sway refuses to run as root, so it runs as the unprivileged user "nobody"
# in a runtime and home folder of its own; the test and the program stay root
# and reach it through its socket's absolute path (root passes the folder's
# permissions). Its XWayland lets root's X clients in. mutter runs as root.
# weston runs as root on its X11 backend, inside an Xvfb of its own (a display
# number from E2E_DISPLAYS="first last"), with two outputs side by side; DISPLAY
# names that Xvfb, so that the program sees a session with X as well.
set -uo pipefail

if [[ $# -lt 3 ]]; then
  echo "usage: E2E_COMPOSITOR=sway|mutter $0 <quibbet> <wl_pointer> <test-program> [args...]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
quibbet=$(realpath "$1")
pointer_tool=$(realpath "$2")
program=$(realpath "$3")
shift 3
compositor=${E2E_COMPOSITOR:-sway}

tools=(pulseaudio pactl parec)
case "$compositor" in
  sway) tools+=(sway swaymsg wtype grim setpriv Xwayland xhost xmessage) ;;
  mutter) tools+=(mutter dbus-daemon) ;;
  weston) tools+=(weston Xvfb xdpyinfo xwininfo xdotool import) ;;
  *) echo "run_wayland: unknown E2E_COMPOSITOR '$compositor' (sway, mutter, weston)" >&2; exit 2 ;;
esac
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "run_wayland: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 2; }
done

source "$here/x_server.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/quibbet-wayland.XXXXXX")
chmod 755 "$work"
pids=()

stop_all() {
  local status=$?
  stop_started
  if [[ $status -ne 0 && -f "$work/compositor.log" ]]; then
    echo "run_wayland: last lines of the $compositor log:" >&2
    tail -n 20 "$work/compositor.log" >&2
  fi
  rm -rf "$work"
  exit "$status"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# The compositor's settings and caches, and the test's, go to this run's home.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK

up() {  # waits up to 10 s for a condition, giving up if the compositor has ended
  for _ in $(seq 200); do
    "$@" && return 0
    kill -0 "$compositor_pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

if [[ $compositor == sway ]]; then
  user=nobody
  group=$(id -gn "$user")
  # Its own folders, its user's alone; the config copied in, since the tree
  # may sit where that user cannot read (a clone in root's home).
  srun="$work/sway-run" shome="$work/sway-home"
  mkdir -p "$srun" "$shome"
  cp "$here/sway-config" "$shome/config"
  chown -R "$user:$group" "$srun" "$shome"
  chmod 700 "$srun"
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$shome" XDG_RUNTIME_DIR="$srun" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    setpriv --reuid="$user" --regid="$group" --clear-groups sway -c "$shome/config" >"$work/compositor.log" 2>&1 &
  compositor_pid=$!
  pids+=("$compositor_pid")
  # The config writes its XWayland display once root is let in.
  if ! up test -s "$srun/display"; then
    echo "run_wayland: sway did not come up" >&2; exit 1
  fi
  socket=$(ls "$srun"/wayland-* 2>/dev/null | grep -v '\.lock$' | head -n 1)
  export WAYLAND_DISPLAY="$socket" SWAYSOCK=$(ls "$srun"/sway-ipc.*.sock | head -n 1)
  export DISPLAY=$(cat "$srun/display")
  echo "run_wayland: sway (pid $compositor_pid, user $user) on $WAYLAND_DISPLAY, XWayland $DISPLAY"
elif [[ $compositor == weston ]]; then
  size=${E2E_OUTPUT_SIZE:-1920x1080}
  width=${size%x*} height=${size#*x}
  start_x_server "$((2 * width))x${height}" || exit 1
  wrun="$work/weston-run"
  mkdir -p "$wrun"
  chmod 700 "$wrun"
  XDG_RUNTIME_DIR="$wrun" weston --backend=x11-backend.so --use-pixman --output-count=2 \
    --width="$width" --height="$height" --socket=wayland-e2e >"$work/compositor.log" 2>&1 &
  compositor_pid=$!
  pids+=("$compositor_pid")
  if ! up test -S "$wrun/wayland-e2e"; then
    echo "run_wayland: weston did not come up" >&2; exit 1
  fi
  # No window manager places the output windows: the second goes beside the first.
  second_output() {
    xwininfo -root -tree 2>/dev/null | awk '$2" "$3" "$4" "$5 == "\"Weston Compositor - screen1\":" {print $1; exit}'
  }
  if ! up test -n "$(second_output)"; then
    echo "run_wayland: weston made no second output" >&2; exit 1
  fi
  xdotool windowmove "$(second_output)" "$width" 0
  export WAYLAND_DISPLAY="$wrun/wayland-e2e" E2E_OUTPUT_SIZE="$size"
  echo "run_wayland: weston (pid $compositor_pid) on $WAYLAND_DISPLAY, X11 backend on $DISPLAY"
else
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$work/bus" >"$work/dbus.log" 2>&1 &
  pids+=($!)
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
  for _ in $(seq 100); do [[ -S "$work/bus" ]] && break; sleep 0.05; done
  mrun="$work/mutter-run"
  mkdir -p "$mrun"
  chmod 700 "$mrun"
  # Two monitors, as a family's laptop with a screen plugged in has: the
  # program's backdrops cover both, its panel is on the first.
  XDG_RUNTIME_DIR="$mrun" mutter --headless --wayland --no-x11 --virtual-monitor 1920x1080 \
    --virtual-monitor 1920x1080 --wayland-display=wayland-e2e >"$work/compositor.log" 2>&1 &
  compositor_pid=$!
  pids+=("$compositor_pid")
  if ! up test -S "$mrun/wayland-e2e"; then
    echo "run_wayland: mutter did not come up" >&2; exit 1
  fi
  # Its remote-desktop service, which the test's keys go through.
  if ! up gdbus introspect --session --dest org.gnome.Mutter.RemoteDesktop \
      --object-path /org/gnome/Mutter/RemoteDesktop >/dev/null 2>&1; then
    echo "run_wayland: mutter offers no remote desktop" >&2; exit 1
  fi
  export WAYLAND_DISPLAY="$mrun/wayland-e2e" XDG_SESSION_TYPE=wayland
  echo "run_wayland: mutter (pid $compositor_pid) on $WAYLAND_DISPLAY"
fi

# ---- Sound server with a null sink whose monitor the test records; the
# test's and the program's own runtime folder.
export XDG_RUNTIME_DIR="$work/run"
source "$here/sound_server.sh"
start_sound_server || exit 1

export E2E_COMPOSITOR="$compositor" E2E_WL_POINTER="$pointer_tool" QUIBBET_EXE="$quibbet"
export E2E_SHOTS="${E2E_SHOTS:-$(dirname "$quibbet")/e2e-shots}"
mkdir -p "$E2E_SHOTS"

# Run in the background and wait, so that a TERM from ctest's timeout reaches the trap.
"$program" "$@" &
test_pid=$!
pids+=("$test_pid")
wait "$test_pid"
status=$?
pids=("${pids[@]:0:${#pids[@]}-1}")
exit "$status"
