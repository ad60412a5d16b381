#!/usr/bin/env bash
# Usage: run_cage.sh <session.desktop> <test-program> [args...]
#
# The login screen's Quibbet session as a display manager starts it, headless:
# the test runs the session file's Exec line as an unprivileged user ("nobody",
# since cage refuses root) with a runtime folder, sound server and session bus
# of that user's own, as a user session has them. cage draws through its X11
# backend into an X server started here, two outputs side by side, so that the
# test can send keys and clicks with XTest and read the screen. Everything
# started here is stopped by its process id on the way out.
set -uo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: $0 <session.desktop> <test-program> [args...]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
session_file=$(realpath "$1")
program=$(realpath "$2")
shift 2

for tool in Xvfb xdpyinfo xdotool setpriv cage pulseaudio pactl parec dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "run_cage: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 2; }
done
if [[ $(id -u) -ne 0 ]]; then
  echo "run_cage: the session runs as another user, as a display manager runs it: root is needed" >&2
  exit 2
fi
exec_line=$(sed -n 's/^Exec=//p' "$session_file" | head -n 1)
[[ -n $exec_line ]] || { echo "run_cage: no Exec line in $session_file" >&2; exit 2; }

user=nobody
group=$(id -gn "$user")
source "$here/x_server.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/quibbet-cage.XXXXXX")
chmod 755 "$work"
pids=()

stop_all() {
  local status=$?
  stop_started
  rm -rf "$work"
  exit "$status"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# ---- The X server cage's outputs are windows in: two of 1024x768 (cage's
# size for them) side by side.
start_x_server 2048x768 || exit 1
echo "run_cage: X server on $DISPLAY (pid $xvfb_pid)"

# ---- The user's own: home, runtime folder (mode 700, as logind makes it),
# session bus and sound server in it, where a user session has them.
home="$work/home" run="$work/run"
mkdir -p "$home" "$run"
chown "$user:$group" "$home" "$run"
chmod 700 "$run"
# Started in the background only: exec, so that the pid kept is the server's own and stopping it stops the
# server (the subshell alone was stopped before, and the user's servers outlived the run).
as_user() { exec setpriv --reuid="$user" --regid="$group" --clear-groups env -i PATH=/usr/local/bin:/usr/bin:/bin \
  HOME="$home" XDG_RUNTIME_DIR="$run" "$@"; }
as_user dbus-daemon --session --nofork --nopidfile --address="unix:path=$run/bus" >"$work/dbus.log" 2>&1 &
pids+=($!)
# The test, as root, records the sink's monitor: anonymous clients are let in.
as_user pulseaudio -n --daemonize=no --exit-idle-time=-1 --realtime=no --high-priority=no --log-target=stderr \
  --load="module-native-protocol-unix auth-anonymous=1" --load="module-null-sink sink_name=cap" \
  --load="module-always-sink" >"$work/pulse.log" 2>&1 &
pids+=($!)
export PULSE_SERVER="unix:$run/pulse/native"
for _ in $(seq 100); do
  [[ -S "$run/bus" ]] && pactl info >/dev/null 2>&1 && break
  sleep 0.05
done
if ! pactl set-default-sink cap 2>/dev/null; then
  echo "run_cage: the user's sound server did not come up" >&2; cat "$work/pulse.log" >&2; exit 1
fi
# A listener at 20 ms keeps the null sink from rendering two seconds at a time
# (sound_server.sh says why).
parec -d cap.monitor --raw --format=s16le --rate=22050 --channels=1 --latency-msec=20 >/dev/null 2>&1 &
pids+=($!)

# What the test needs to start the session as the display manager would.
export E2E_SESSION_EXEC="$exec_line" E2E_SESSION_USER="$user" E2E_SESSION_GROUP="$group"
export E2E_SESSION_HOME="$home" E2E_SESSION_RUNTIME="$run"
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/test-run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY
export E2E_SHOTS="${E2E_SHOTS:-$(pwd)/e2e-shots}"
mkdir -p "$E2E_SHOTS"

"$program" "$@" &
test_pid=$!
pids+=("$test_pid")
wait "$test_pid"
status=$?
pids=("${pids[@]:0:${#pids[@]}-1}")
exit "$status"
