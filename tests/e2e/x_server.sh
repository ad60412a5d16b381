# Sourced by the end-to-end runners: what each of them starts it appends to
# its pids array, and ends with stop_started; its X server comes from
# start_x_server. Logs go to $work.

# Newest first: what talks to a server (the test, the sound server, the
# window manager or compositor) goes before the server it talks to.
stop_started() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
}

# start_x_server WIDTHxHEIGHT: an Xvfb on a display nobody holds, among
# E2E_DISPLAYS="first last" (90 to 140 unless told). Another run may take the
# same number between the check and the start, so a server that fails to come
# up means "try the next one". Sets DISPLAY and xvfb_pid.
start_x_server() {
  xvfb_pid=
  local n
  for n in $(seq ${E2E_DISPLAYS:-90 140}); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    Xvfb ":$n" -screen 0 "$1x24" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
      kill -0 "$xvfb_pid" 2>/dev/null || break
      DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && break 2
      sleep 0.05
    done
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
  done
  if [[ -z "$xvfb_pid" ]]; then
    echo "$(basename "$0"): no X server could be started" >&2
    cat "$work/xvfb.log" >&2
    return 1
  fi
  pids+=("$xvfb_pid")
  export DISPLAY=":$n"
}
