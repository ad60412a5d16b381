#!/usr/bin/env bash
# The speed, memory and listening figures that docs/performance.md records.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)

bash "$root/scripts/install-deps.sh" bench

echo "== speech: how well each of Debian's 16 kHz flite speakers is understood (pocketsphinx, en-us model)"
for speaker in cmu_us_rms cmu_us_awb cmu_us_slt cmu_us_kal16; do
  "$build/bench/speech/intelligibility_bench" "$speaker"
done

echo; echo "== speech: Say on the calling thread, first sample, cut-off (SDL disk driver)"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null "$build/bench/speech/speech_bench"

echo; echo "== speech again on PulseAudio (a null sink on its own server), where opening a device costs more"
bash "$root/tests/e2e/run_e2e.sh" "$build/quibbet" "$build/bench/speech/speech_bench"

echo; echo "== speech: what an SDL device kept open costs while nothing is said (PulseAudio null sink)"
bash "$root/tests/e2e/run_e2e.sh" "$build/quibbet" "$build/bench/speech/device_idle_bench"

echo; echo "== speech at the sink: Speak to sound, the cut and gaps inside phrases, for each output (PulseAudio null sink)"
bash "$root/tests/e2e/run_e2e.sh" "$build/quibbet" "$build/bench/speech/sink_bench"

echo; echo "== play: spacebar release to repainted card (offscreen, one 1920x1080 screen)"
QT_QPA_PLATFORM="offscreen:configfile=$root/tests/support/screen-1920x1080.json" "$build/bench/play/play_bench" 2> >(grep -v 'does not support' >&2)


echo; echo "== the real program on its own X server, window manager and sound server"
bash "$root/tests/e2e/run_e2e.sh" "$build/quibbet" "$build/bench/program/program_bench"

echo; echo "== the same program on Wayland (headless sway): as a Wayland client and through XWayland, against an empty Qt window"
E2E_COMPOSITOR=sway bash "$root/tests/e2e/run_wayland.sh" "$build/quibbet" "$build/tests/e2e/e2e_wl_pointer" \
  "$build/bench/program/wayland_startup_bench" "$build/bench/program/empty_window"

echo; echo "== key to sound: the spacebar released (XTest) to the name audible at the sink (above -40 dBFS), against the peers"
bash "$root/tests/e2e/run_e2e.sh" "$build/quibbet" "$build/bench/program/latency_bench"

echo; echo "== key to sound on native Wayland (headless sway, keys through its virtual keyboard), against the peers"
E2E_COMPOSITOR=sway bash "$root/tests/e2e/run_wayland.sh" "$build/quibbet" "$build/tests/e2e/e2e_wl_pointer" \
  "$build/bench/program/latency_bench" --wayland-keys "$build/bench/program/wl_spacebar"

echo; echo "== the main window's watcher against requests from outside and a client that keeps pushing it below"
for wm in openbox xfwm4 metacity mutter kwin_x11; do
  E2E_WM=$wm bash "$root/tests/e2e/run_e2e.sh" "$build/quibbet" "$build/bench/program/stacking_bench"
done
