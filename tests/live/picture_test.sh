#!/usr/bin/env bash
# The picture in a real window: the program on Xvfb with openbox and a private PulseAudio
# daemon, driven with xdotool and looked at through screenshots of its client area.
# Usage: picture_test.sh <path-of-kestrum> <build-dir>
#
# Checks: the stopped looks (pill "STOPPED" in RGB(255,92,77), start button border
# RGB(43,224,122)); after a click on start, the pill in RGB(255,181,71) and the start/stop
# border in RGB(255,92,77), and live audio on the null sink; a click on ECHO clears its
# check mark; a drag on the volume slider moves its knob and changes its value text; a
# click on the render button (stopped again) writes a 5760044-byte kestrum_YYYYMMDD_hhmmss.wav
# beside the program and changes the status line.
#
# The screen is 1024 x 864: the program asks for a 560 x 760 client area there (as on
# 1024 x 768), and the window manager's frame fits on it.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/session.sh"

kestrum=$1
need_built "the kestrum target" "$kestrum"
need_tools xwininfo import convert compare parec od
session_begin picture_live
shots=$tmp
progdir=$(cd "$(dirname "$kestrum")" && pwd)
before_wavs=$(ls "$progdir"/kestrum_*.wav 2>/dev/null)
new_wavs() {  # the WAV files beside the program that were not there before the test
  local f
  for f in "$progdir"/kestrum_*.wav; do
    [ -e "$f" ] || continue
    printf '%s\n' "$before_wavs" | grep -qxF "$f" || echo "$f"
  done
}
# Only the files this test's render made go.
session_at_exit 'new_wavs | while read -r f; do rm -f "$f"; done'

session_servers 81 1024x864
app_start "$tmp/app.log" "$kestrum"
app_window 20 || die "the window did not appear"
sleep 1

# The layout at 560 x 760: start/stop {32, 285, 274, 331}, render {286, 285, 528, 331},
# ECHO {32, 345, 275, 369}; the volume slider at (28, 532, 504, 15); its value text at
# (432, 517, 96, 13); the status line at (32, 708, 496, 13); the pill's right border at
# x = 522..523 around y = 87.
expect_client_area

pointer_away 0.3
shot stopped
expect_state stopped stopped
count_colour "$shots/stopped.png" 12x12+44+351 39FF88
echo_marks=$colour_px
[ "$echo_marks" -gt 12 ] && pass "ECHO check mark at start ($echo_marks pixels)" || fail "ECHO check mark at start: $echo_marks pixels"

# Start.
click 153 308
pointer_away 0.3
sleep 0.5
shot live
expect_state live live
sink_level 2
[ "$sink_peak" -gt 300 ] && pass "live audio on the null sink (peak $sink_peak)" || fail "live audio on the null sink: peak $sink_peak"

# ECHO off.
click 200 357
pointer_away 0.3
shot echo_off
count_colour "$shots/echo_off.png" 12x12+44+351 39FF88
echo_marks=$colour_px
[ "$echo_marks" -eq 0 ] && pass "ECHO check mark cleared" || fail "ECHO check mark after the click: $echo_marks pixels"

# Volume: press at 252 on the track, drag to 100, release: 91 / 486 of 100 = 19.
xdotool mousemove --window "$app_wid" $((28 + 252)) 539 mousedown 1
sleep 0.2
xdotool mousemove --window "$app_wid" $((28 + 100)) 541
sleep 0.2
xdotool mouseup 1
pointer_away 0.3
shot volume
expect_pixel volume $((28 + 9 + 92)) 539 "57,255,136" "volume knob at 19 %"
if same_crop live volume 96x13+432+517; then fail "volume value text unchanged"; else pass "volume value text changed"; fi

# Stop, so that the status line keeps what the render says; then render 60 s of output
# into a WAV beside the program.
click 153 308
pointer_away 0.3
shot stopped_again
expect_pixel stopped_again 523 87 "255,92,77" "pill stopped again"
click 407 308
pointer_away 0.3
render_wait 120 new_wavs
name=$(basename "${wav:-none}")
if render_ok; then
  pass "render wrote $name, 5760044 bytes"
else
  fail "render: ${wav:-no file} $( [ -n "$wav" ] && stat -c %s "$wav")"
fi
sleep 0.5
shot rendered
if same_crop stopped_again rendered 496x13+32+708; then fail "status line unchanged after the render"; else pass "status line changed after the render"; fi

app_running && pass "still running" || fail "the program ended: $(cat "$tmp/app.log")"
session_finish
