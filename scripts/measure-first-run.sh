#!/usr/bin/env bash
# Usage: measure-first-run.sh [display-number]
#
# Times a first `make run` on a fresh Debian 12 machine: from typing
# `make run` in a fresh clone to the program's first window (the X window
# titled Form2 mapped), apt's download and install of the run set included.
#
# The machine is a chroot made with debootstrap's default variant (Debian's
# required and important packages and apt: what a Debian 12 installation
# without desktop or standard utilities has), its package lists updated and
# its packages upgraded as an installer leaves them, its apt cache empty. The
# clone is copied in from this tree's HEAD, as a user would have cloned it
# before typing `make run`; git and make, which a user installs to get that
# far, are installed before the clock starts. The program shows
# its window on an Xvfb started here (display :150 unless given), whose
# socket alone is bound into the chroot; there is no sound server, as on a
# fresh machine without a desktop. The figures are split at the last line of
# apt's output (apt), at make's echo of the program's command line (configure
# and build) and at the window found mapped (start to window; polled every
# 0.1 s, so exact to that: the start-up itself is program_bench's).
#
# Needs root, debootstrap, Xvfb, xdotool and xwininfo on the host. Not part of
# `make test`. The chroot (/var/tmp/quibbet-firstrun-root) is removed at the
# end; debootstrap's own downloads are kept in /var/tmp/quibbet-firstrun-debs
# so that a second measure does not fetch the machine again (they are the
# machine, not the figure: the run set is always fetched afresh).
#   REBUILD=1    after the measure, build once more from an empty build folder
#                (the build part again, on a machine that may be quieter)
#   KEEP_ROOT=1  keep the chroot
#   LOGS=DIR     keep the logs there (make.log: make run's output, every line
#                with the time it was read)
#   MIRROR=URL   the Debian mirror (http://deb.debian.org/debian)
set -euo pipefail
display_num=${1:-150}
display=:$display_num
mirror=${MIRROR:-http://deb.debian.org/debian}
root=/var/tmp/quibbet-firstrun-root
debs=/var/tmp/quibbet-firstrun-debs
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d -t quibbet-firstrun.XXXXXX)

[[ $(id -u) -eq 0 ]] || { echo "needs root (debootstrap, chroot, mounts)" >&2; exit 2; }
for tool in debootstrap Xvfb xdotool xwininfo git; do
  command -v "$tool" >/dev/null || { echo "needs $tool on the host" >&2; exit 2; }
done
if [[ -e /tmp/.X11-unix/X$display_num || -e /tmp/.X$display_num-lock ]]; then
  echo "display $display is taken: give another number" >&2
  exit 2
fi
if [[ -e "$root" ]]; then
  echo "$root exists (a measure running, or one that was kept): remove it first" >&2
  exit 2
fi

xvfb_pid= make_pid=
mounted=()
cleanup() {
  set +e
  [[ -n $make_pid ]] && kill "$make_pid" 2>/dev/null
  # The program runs inside the chroot: found by its root, never by name.
  for p in /proc/[0-9]*; do
    [[ $(readlink "$p/root" 2>/dev/null) == "$root" ]] && kill "${p#/proc/}" 2>/dev/null
  done
  sleep 0.5
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -R "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}"; done
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  if [[ ${KEEP_ROOT:-0} != 1 ]]; then
    # Only once nothing is mounted in it, so that the host's /dev is never touched.
    if ! grep -q " $root/" /proc/mounts; then rm -rf "$root"; fi
  fi
  [[ -n ${LOGS:-} ]] && mkdir -p "$LOGS" && cp "$work"/*.log "$LOGS"/
  rm -rf "$work"
}
trap cleanup EXIT

in_root() {
  env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 TERM=dumb DISPLAY="$display" chroot "$root" "$@"
}

echo "== the machine: debootstrap bookworm (default variant) from $mirror"
mkdir -p "$debs"
debootstrap --cache-dir="$debs" bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { tail -n 30 "$work/debootstrap.log"; exit 1; }
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://security.debian.org/debian-security bookworm-security main
EOF
for m in proc sys dev; do
  mount --rbind "/$m" "$root/$m"
  mount --make-rslave "$root/$m"
  mounted+=("$root/$m")
done
# As the installer leaves it: lists fetched, packages up to date, no .deb kept.
in_root apt-get update -q >"$work/prepare.log" 2>&1
DEBIAN_FRONTEND=noninteractive in_root apt-get -y -q upgrade >>"$work/prepare.log" 2>&1
# What a user needs before typing `make run`: git to clone, make itself
# (neither is among the required and important packages).
DEBIAN_FRONTEND=noninteractive in_root apt-get -y -q install --no-install-recommends git make >>"$work/prepare.log" 2>&1
in_root apt-get clean
base_count=$(in_root dpkg-query -W -f='${Status}\n' | grep -c '^install ok installed')
echo "   $base_count packages installed"

echo "== the clone: $(git -C "$src" rev-parse --short HEAD) of $src"
git clone -q --no-hardlinks "$src" "$root/root/quibbet"

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -S /tmp/.X11-unix/X$display_num ]] && break; sleep 0.1; done
[[ -S /tmp/.X11-unix/X$display_num ]] || { echo "Xvfb $display did not start" >&2; exit 1; }
mkdir -p "$root/tmp/.X11-unix"
touch "$root/tmp/.X11-unix/X$display_num"
mount --bind "/tmp/.X11-unix/X$display_num" "$root/tmp/.X11-unix/X$display_num"
mounted+=("$root/tmp/.X11-unix/X$display_num")

now() { date +%s.%N; }
stamp() { while IFS= read -r line; do printf '%s %s\n' "$(now)" "$line"; done; }

load_start=$(cut -d' ' -f1-3 /proc/loadavg)
echo "== make run (load average $load_start, $(nproc) cores)"
t0=$(now)
(in_root bash -c 'cd /root/quibbet && make run' 2>&1 | stamp >"$work/make.log") &
make_pid=$!
found=
deadline=$(( $(date +%s) + 1800 ))
while (( $(date +%s) < deadline )); do
  if wid=$(DISPLAY=$display xdotool search --onlyvisible --name '^Form2$' 2>/dev/null | head -n 1) && [[ -n $wid ]]; then
    found=$(now)
    break
  fi
  kill -0 "$make_pid" 2>/dev/null || break
  sleep 0.1
done
load_end=$(cut -d' ' -f1-3 /proc/loadavg)
if [[ -z $found ]]; then
  tail -n 40 "$work/make.log"
  echo "no window titled Form2 within 30 minutes, or make run ended first" >&2
  exit 1
fi
map_state=$(DISPLAY=$display xwininfo -id "$wid" | sed -n 's/^ *Map State: //p')
pid=$(DISPLAY=$display xdotool getwindowpid "$wid" 2>/dev/null || true)
[[ -n $pid && $(readlink "/proc/$pid/root") == "$root" ]] && kill "$pid"
wait "$make_pid" 2>/dev/null || true
make_pid=

# dpkg's last line (setting a package up, or its triggers) ends the apt part;
# make echoes the program's command line once the build is done.
apt_end=$(awk '$2 == "Setting" || $2 == "Processing" { t = $1 } END { print t }' "$work/make.log")
build_end=$(awk '$2 == "./build/quibbet" { print $1; exit }' "$work/make.log")
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
apt_line() { grep -E "$1" "$work/make.log" | tail -n 1 | cut -d' ' -f2- || true; }

echo
echo "first window after $(secs "$t0" "$found") s (Map State: $map_state)"
echo "  apt (update, download, install): $(secs "$t0" "$apt_end") s"
echo "  configure and build:             $(secs "$apt_end" "$build_end") s"
echo "  start to window:                 $(secs "$build_end" "$found") s (polled every 0.1 s)"
echo "  apt: $(apt_line 'newly installed')"
echo "       $(apt_line ' Need to get')"
echo "       $(apt_line ' After this operation')"
echo "       $(apt_line ' Fetched ')"
echo "  load average (1, 5, 15 min) at the start: $load_start, at the window: $load_end"

if [[ ${REBUILD:-0} == 1 ]]; then
  load_start=$(cut -d' ' -f1-3 /proc/loadavg)
  in_root rm -rf /root/quibbet/build
  t0=$(now)
  in_root bash -c 'cd /root/quibbet && make configure && cmake --build build -j "$(nproc)" --target quibbet' >"$work/rebuild.log" 2>&1 ||
    { tail -n 30 "$work/rebuild.log"; exit 1; }
  echo "configure and build again from an empty build folder: $(secs "$t0" "$(now)") s" \
    "(load average $load_start, then $(cut -d' ' -f1-3 /proc/loadavg))"
fi
