# A private X display for the live tests and benchmarks: Xvfb on the first free display
# number from a starting one, with openbox as its window manager. Source this file, then:
#
#   display_start FIRST SCREEN DIR   FIRST: display number to try first; SCREEN: e.g.
#                                    1024x768; DIR: folder for the servers' logs. Exports
#                                    DISPLAY and sets xvfb_pid and wm_pid. Returns 1, after
#                                    printing Xvfb's log, when no display answers.
#   display_stop                     stops openbox and Xvfb (those that run) and waits for them.
#
# Other tests may start their servers at the same moment: when another takes the number
# between the look for a free one and Xvfb's start, Xvfb gives up and the next one is tried.

display_start() {
  local n=$1 screen=$2 dir=$3 try i
  for try in 1 2 3 4 5; do
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    export DISPLAY=":$n"
    Xvfb "$DISPLAY" -screen 0 "${screen}x24" -nolisten tcp >"$dir/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for i in $(seq 1 50); do
      kill -0 "$xvfb_pid" 2>/dev/null || break
      if xdpyinfo >/dev/null 2>&1; then
        openbox >"$dir/openbox.log" 2>&1 &
        wm_pid=$!
        return 0
      fi
      sleep 0.1
    done
    display_stop
    n=$((n + 1))
  done
  echo "Xvfb did not start on $DISPLAY:"
  cat "$dir/xvfb.log"
  return 1
}

display_stop() {
  local pid
  for pid in "${wm_pid:-}" "${xvfb_pid:-}"; do
    if [ -n "$pid" ] && kill "$pid" 2>/dev/null; then wait "$pid" 2>/dev/null || true; fi
  done
  wm_pid= xvfb_pid=
}
