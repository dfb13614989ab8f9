#!/usr/bin/env bash
# Live audio figures on a private PulseAudio daemon (tests/live/lib/pulse.sh): the latency
# from the start request to the first sound at the sink (median of 5, a tone and the scanner
# with its first clip decoded on the audio thread), then the audio thread's CPU share and
# the underruns and gaps over SECONDS of live scanning while `kestrum --render` renders 60 s
# beside it (the same render inside the driver when the program is not built). When the
# program is built, START clicked in the real program's window (Xvfb with openbox) to the
# first sound at the sink, over 5 fresh launches: the first START, a second after launch,
# and a later START in the same process (STOP, 2 s for the output to fade, START again),
# each as the median of the 5 with the 5 values. SECONDS 0 gives those figures alone.
# Usage: bench/audio_live.sh [build-dir] [seconds]
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-60}
. "$root/tests/live/lib/session.sh"
session_begin audio_bench

driver="$build/tests/test_audio"
need_built "the test_audio target" "$driver"
kestrum="$build/kestrum"
[ -x "$kestrum" ] || kestrum=""

pulse_start "$tmp/pulse" || die "the sound server did not start"
status=0
if [ "$seconds" != 0 ]; then
  "$driver" --live measure "$seconds" "$KESTRUM_PULSE_MONITOR" $kestrum || status=1
fi

median() {  # VALUE... -> the median of the numbers among them, "none" when there are none
  printf '%s\n' "$@" | grep -v none | sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "none" }'
}

if [ -n "$kestrum" ]; then
  display_start 97 1024x768 "$tmp" || die "no display"
  "$driver" --live calibrate 3 "$KESTRUM_PULSE_MONITOR" | tail -1 | sed 's/^/recorder /'
  first=() later=()
  for i in 1 2 3 4 5; do
    app_start "$tmp/app.log" "$kestrum"
    if ! app_window 20; then
      echo "launch $i: no window"
      first+=(none) later+=(none)
      continue
    fi
    sleep 1
    click_start "$driver" >/dev/null
    first+=("${start_ms:-none}")
    click 153 308
    sleep 2
    click_start "$driver" >/dev/null
    later+=("${start_ms:-none}")
    app_stop
  done
  echo "first START after launch -> first sound at the sink, median of 5 fresh launches: $(median "${first[@]}") ms (runs: ${first[*]})"
  echo "later START (STOP, 2 s, START in the same process) -> first sound at the sink, median of 5: $(median "${later[@]}") ms (runs: ${later[*]})"
fi
exit $status
