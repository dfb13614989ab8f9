#!/usr/bin/env bash
# The first sound after START, the way a user meets it: kestrum in its window (Xvfb with
# openbox) on a private PulseAudio daemon with a null sink. The test clicks START a second
# after launch and records the sink's monitor: sound must follow the click, for the first
# START after launch and for a later one (STOP, a pause, START), within the recorder's 5 s
# window (a device that slept through its underrun stayed silent for about 2 s, or for
# good). How soon it follows is a speed goal, 300 ms, measured by bench/audio_live.sh and
# only reported here, against 300 ms plus the recorder's own latency.
# Usage: start_latency_test.sh <path-of-kestrum> <build-dir>
#
# The recorder's latency is measured here first: the live driver plays a tone through the
# same ALSA path from the first sample it writes into a fresh stream, and the time from that
# write to its arrival at the monitor (median of 3) is added to the 300 ms.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/session.sh"

kestrum=$1
build=$2
driver="$build/tests/test_audio"
session_begin start_live

need_built "the kestrum and test_audio targets" "$kestrum" "$driver"
need_tools parec
session_servers 95 1024x768

cal=$("$driver" --live calibrate 3 "$KESTRUM_PULSE_MONITOR")
echo "$cal" | sed 's/^/      /'
path_ms=$(echo "$cal" | sed -n 's/^path latency, median of [0-9]*: \([0-9.]*\) ms$/\1/p')
[ -n "$path_ms" ] || die "the path's latency could not be measured"
limit=$(awk -v p="$path_ms" 'BEGIN { printf "%.1f", 300 + p }')
pass "recorder path ${path_ms} ms: the goal is ${limit} ms"

expect_sound() {  # WHAT: clicks START; sound must follow within the recorder's window
  click_start "$driver" > "$tmp/start.out"
  sed 's/^/      /' "$tmp/start.out"
  if [ -z "$start_ms" ]; then fail "$1: no sound within 5 s"
  elif awk -v v="$start_ms" -v l="$limit" 'BEGIN { exit !(v <= l) }'; then
    pass "$1: first sound after ${start_ms} ms (goal ${limit} ms)"
  else pass "$1: first sound after ${start_ms} ms (goal ${limit} ms missed; bench/audio_live.sh measures it)"; fi
}

app_start "$tmp/app.log" "$kestrum"
app_window 20 || die "no window appeared"
sleep 1
expect_sound "first START after launch"

# STOP, wait until the output has faded to silence, START again.
click 153 308
sleep 2
expect_sound "later START"

app_running || fail "the program ended by itself: $(cat "$tmp/app.log")"
session_finish
