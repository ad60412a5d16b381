# Sourced by the end-to-end runners: a sound server with a null sink "cap"
# whose monitor the test records, in its own runtime folder ($XDG_RUNTIME_DIR,
# set by the caller) so that it stays apart from any other server on the
# machine. Appends what it starts to the caller's pids array; logs go to $work.
start_sound_server() {
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --realtime=no --high-priority=no \
    --log-target=stderr --load=module-native-protocol-unix \
    --load="module-null-sink sink_name=cap" >"$work/pulse.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.05
  done
  if ! pactl set-default-sink cap 2>/dev/null; then
    echo "$(basename "$0"): PulseAudio did not come up" >&2; cat "$work/pulse.log" >&2; return 1
  fi

  # A null sink with nobody listening renders two seconds at a time, and a
  # stream opened in such a block gets no write request until it ends: SDL then
  # needs up to two seconds to close its device. A sound card runs at the latency
  # its streams ask for; a listener on the monitor that asks for 20 ms makes the
  # null sink do the same. Its first two-second block has to run out first.
  parec -d cap.monitor --raw --format=s16le --rate=22050 --channels=1 --latency-msec=20 >/dev/null 2>&1 &
  pids+=($!)
  local latency=
  for _ in $(seq 100); do
    latency=$(pactl list sinks 2>/dev/null | sed -n 's/^[[:space:]]*Latency: \([0-9]*\) usec.*/\1/p' | head -n 1)
    [[ -n "$latency" && "$latency" -lt 100000 ]] && break
    sleep 0.05
  done
  echo "$(basename "$0"): null sink latency ${latency:-unknown} us"
}
