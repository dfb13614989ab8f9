#!/usr/bin/env bash
# kestrum.exe in a real window under Wine: Xvfb (1024 x 1024) with openbox, a private
# PulseAudio daemon with a null sink, and a private Wine prefix made here (or the one that
# WINEPREFIX names, when the caller has made one already).
# Usage: window_test.sh <path-of-kestrum.exe> [output-dir]
#
# Checks, with the sound server: a window titled "Kestrum - Radio Band Scanner" appears
# with a 560 x 760 client area; stopped, the state pill's border ({..., 522..523, ...} around
# y = 87) is red and the null sink is silent; a click on START (the centre of
# {32, 285, 274, 331}) turns the pill amber and the start/stop border red, and makes sound at
# the sink (RMS of 1 s of its monitor above silence); closing through the window manager
# ends the program with exit code 0 within 2 s.
# Without a sound server: a warning box captioned "Kestrum" opens and the window goes on
# painting behind it (its rain moves); once the box is dismissed, RENDER changes the status
# line at once, writes a 60 s WAV file (5760044 bytes) beside the program and changes the
# status line again; closing still ends the program with exit code 0 within 2 s.
# Screenshots stay in output-dir/windows_window_shots/ (the last run's; output-dir defaults
# to /tmp).
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../live/lib/session.sh"

exe=${1:-}
out=${2:-/tmp}
wine=${WINE:-wine}
# RMS of 16-bit samples below which the sink counts as silent (about -61 dBFS).
silence_rms=30
shots="$out/windows_window_shots"
session_begin wine_window
# The Wine session belongs to this display, which goes at the end too.
session_at_exit '[ -z "${WINEPREFIX:-}" ] || wineserver -k 2>/dev/null'

[ -n "$exe" ] && [ -f "$exe" ] || die "usage: $0 <path-of-kestrum.exe> [output-dir] (no file at '$exe')"
need_tools "$wine" wineserver xwininfo import convert compare parec od
mkdir -p "$shots" "$tmp/prog"
# A copy of the program: the render button writes its WAV file beside it.
cp "$exe" "$tmp/prog/kestrum.exe"
exe="$tmp/prog/kestrum.exe"

session_servers 93 1024x1024

# Wine without its .NET and HTML engines (nothing here needs them, and their installers
# would ask), without menu entries in the user's desktop, and quiet.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
if [ -z "${WINEPREFIX:-}" ] || [ ! -d "$WINEPREFIX" ]; then
  export WINEPREFIX="$tmp/prefix"
  "$wine" wineboot -i >"$tmp/wineboot.log" 2>&1 || die "wineboot failed: $(cat "$tmp/wineboot.log")"
else
  # Wine's desktop takes the screen size from the display of the first program of a
  # session: end a session the caller left running, so that this one starts on this display.
  wineserver -k 2>/dev/null
fi
wineserver -w

start_app() {  # LOG [NAME=value...]: the program and its window (waited for 60 s), or dies
  app_start "$tmp/$1" env "${@:2}" "$wine" "$exe"
  app_window 60 || die "no window titled \"$KESTRUM_TITLE\" appeared"
}

# ---- With the sound server ----
start_app app.log
name=$(xdotool getwindowname "$app_wid")
[ "$name" = "$KESTRUM_TITLE" ] && pass "window \"$name\" appeared" || fail "window title \"$name\""
sleep 1

# Wine hands the frame to the window manager: the X window is the client area.
expect_client_area

pointer_away 0.3
shot stopped
expect_state stopped stopped
sink_level 1
[ "$sink_rms" -lt "$silence_rms" ] && pass "silent while stopped (RMS $sink_rms)" || fail "sound while stopped: RMS $sink_rms"

click 153 308
pointer_away 0.3
sink_level 1
[ "$sink_rms" -ge "$silence_rms" ] && pass "START makes sound at the null sink (RMS $sink_rms)" \
  || fail "no sound at the null sink after START: RMS $sink_rms"
shot live
expect_state live live
app_close "live" 2

# ---- Without a sound server: the warning box ----
start_app app_nosound.log PULSE_SERVER="unix:$tmp/nobody-listens"
box=$(find_window Kestrum 20)
if [ -n "$box" ]; then
  pass "warning box \"Kestrum\" without a sound server"
  pointer_away 0.3
  shot box_a
  sleep 1
  shot box_b
  # The rain behind the band display moves only while the window is painted.
  if same_crop box_a box_b 560x60+0+0; then fail "the window stood still behind the box"
  else pass "the window goes on painting behind the box"; fi
  xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus --sync "$box"
  xdotool key Return
  sleep 0.5
  [ -z "$(xdotool search --onlyvisible --name "^Kestrum\$" 2>/dev/null)" ] && pass "the box closes with Return" \
    || fail "the box is still open after Return"
else
  fail "no warning box without a sound server"
fi

# A render from the button, while stopped: the window thread renders into a WAV file beside
# the program and answers nothing meanwhile; the status line says so before it starts.
pointer_away 0.3
shot before_render
click 407 308
sleep 1
shot rendering
status=496x13+32+708
if same_crop before_render rendering "$status"; then fail "status line unchanged while rendering"
else pass "status line changed at once by RENDER"; fi
wav=
for _ in $(seq 1 360); do
  for f in "$tmp"/prog/kestrum_*.wav; do [ -e "$f" ] && wav=$f; done
  [ -n "$wav" ] && break
  sleep 0.5
done
if [ -n "$wav" ]; then
  size=$(stat -c %s "$wav")
  [ "$size" = 5760044 ] && pass "RENDER wrote $(basename "$wav") ($size bytes)" || fail "RENDER wrote $size bytes"
  sleep 1
  shot rendered
  if same_crop rendering rendered "$status"; then fail "status line unchanged after the render"
  else pass "status line changed after the render"; fi
else
  fail "no WAV file beside the program 180 s after RENDER"
fi
app_close "after the box and a render" 2

echo "screenshots: $shots"
session_finish
