#!/usr/bin/env bash
# The program in a real window: kestrum on Xvfb (1024 x 864) with openbox and a private
# PulseAudio daemon, found by its title, pointed at and clicked with xdotool (through
# XTest, as remote desktops and automation do), closed through the window manager.
# Usage: window_test.sh <path-of-kestrum> <build-dir>
#
# Checks: the window "Kestrum - Radio Band Scanner" appears with a 560 x 760 client area,
# its outer frame (client area and the frame openbox reports in _NET_FRAME_EXTENTS) centred
# on the screen; the pointer over the render button ({286, 285, 528, 331} at 560 x 760)
# gives it its hovered fill RGB(14,24,17) at the next tick and moving away takes it back to
# RGB(10,16,12); a click on the start/stop button ({32, 285, 274, 331}) starts the scanner,
# and the dial line ("DIAL  %5.2f MHZ" at (32, 690, 496, 13)) changes while the stopped
# picture's does not; closing through the window manager ends the program with exit code 0
# within 2 s.
# Then with no sound server: the warning box "Kestrum" opens over the window, with its
# warning sign; while it is open the rain goes on (two shots 1 s apart differ), a click on
# start/stop does nothing, and moving the box leaves nothing of it behind; Enter closes it,
# and the window then works. Screenshots stay in the build dir's live_window_shots/ (the
# last run's).
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib/session.sh"

kestrum=$1
build=${2:-/tmp}
shots="$build/live_window_shots"
session_begin window_live

need_built "the kestrum target" "$kestrum"
need_tools xwininfo xprop import convert compare
mkdir -p "$shots"

screen_w=1024 screen_h=864
session_servers 91 "${screen_w}x${screen_h}"

app_start "$tmp/app.log" "$kestrum"
app_window 20 || die "no window titled \"$KESTRUM_TITLE\" appeared"
pass "window \"$KESTRUM_TITLE\" appeared"
sleep 1

# The client area: its size, and its place: the outer frame centred on the screen.
expect_client_area
w=$win_w h=$win_h x=$win_x y=$win_y
read -r fl fr ft fb < <(xprop -id "$app_wid" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ',')
if [ -z "$fb" ]; then
  fail "openbox reports no frame extents"
else
  want_x=$(( (screen_w - (fl + w + fr)) / 2 )) want_y=$(( (screen_h - (ft + h + fb)) / 2 ))
  [ "$want_y" -lt 0 ] && want_y=0
  if [ $((x - fl)) = "$want_x" ] && [ $((y - ft)) = "$want_y" ]; then
    pass "outer frame centred at ($want_x, $want_y) (frame $fl $fr $ft $fb)"
  else
    fail "outer frame at ($((x - fl)), $((y - ft))), expected ($want_x, $want_y) (frame $fl $fr $ft $fb)"
  fi
fi

dial=496x13+32+690
dial_shot() { shot "$1"; crop "$1" dial "$dial"; }

# Hover: the render button's fill at (316, 290), plain and hovered; the look changes at the
# next 33 ms tick after the pointer moves.
pointer_away 0.2
shot hover_before
expect_pixel hover_before 316 290 "10,16,12" "render button, pointer away"
xdotool mousemove --window "$app_wid" 400 308
sleep 0.2
shot hover_on
expect_pixel hover_on 316 290 "14,24,17" "render button under the pointer"
pointer_away 0.2
shot hover_off
expect_pixel hover_off 316 290 "10,16,12" "render button, pointer away again"

pointer_away
dial_shot stopped_a
sleep 1
dial_shot stopped_b
same_part stopped_a stopped_b dial && pass "dial line still while stopped" || fail "dial line moved while stopped"

# Start: the centre of the start/stop button.
click 153 308
pointer_away 0.6
dial_shot live_a
sleep 1.2
dial_shot live_b
if same_part live_a live_b dial; then
  fail "dial line unchanged 1.2 s after start (the engine does not run)"
else
  pass "dial line changes after start"
fi
if same_part stopped_b live_b dial; then fail "dial line still as when stopped"; else pass "dial line left 87.50"; fi

app_close "live run" 2

# ---- The warning box: no sound server, so the device cannot open ----
pulse_stop
pulse_no_server "$tmp/nopulse"
app_start "$tmp/app.log" "$kestrum"
app_window 20 || die "no window titled \"$KESTRUM_TITLE\" appeared without a sound server"
box=$(find_window Kestrum 10)
if [ -z "$box" ]; then
  fail "no warning box"
else
  pass "warning box \"Kestrum\" open"
  sleep 0.5
  import -window "$box" "$shots/box.png" || die "no screenshot of the box"
  import -window root "$shots/box_screen_a.png" || die "no screenshot of the screen"
  sleep 1
  import -window root "$shots/box_screen_b.png" || die "no screenshot of the screen"
  # The main window's client area on the screen, and the box's.
  window_geometry "$app_wid"
  mx=$win_x my=$win_y
  window_geometry "$box"
  bw=$win_w bh=$win_h bx=$win_x by=$win_y
  count_colour "$shots/box.png" "" FFC800
  yellow=$colour_px
  [ "$yellow" -gt 150 ] && pass "warning sign in the box ($yellow yellow pixels)" || fail "warning sign: $yellow yellow pixels"
  # The rain behind the box goes on: the main window's left strip, clear of the box.
  for s in a b; do crop "box_screen_$s" strip "100x700+$((mx + 5))+$((my + 20))"; done
  if same_part box_screen_a box_screen_b strip; then fail "main window frozen while the box is open"
  else pass "main window keeps painting under the box ($diff_px pixels changed in 1 s)"; fi
  # A click on start/stop does nothing while the box is open.
  click 153 308
  sleep 0.4
  import -window root "$shots/box_click.png" || die "no screenshot of the screen"
  got=$(pixel box_click $((mx + 33)) $((my + 308)))
  [ "$got" = "43,224,122" ] && pass "click ignored while the box is open" || fail "start/stop border RGB($got) after a click under the box"
  # Move the box off the main window: where it was, only the main window's picture.
  xdotool windowmove "$box" 0 0
  sleep 0.5
  import -window root "$shots/box_moved.png" || die "no screenshot of the screen"
  count_colour "$shots/box_moved.png" "${bw}x${bh}+${bx}+${by}" "(FFFFFF|F0F0F0|FFC800)"
  light=$colour_px
  [ "$light" -lt 20 ] && pass "no trail where the box was ($light box-coloured pixels)" \
    || fail "trail of the box left on the main window: $light box-coloured pixels"
  # Enter closes it.
  xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus --sync "$box"
  xdotool key Return
  sleep 0.5
  if xdotool search --onlyvisible --name "^Kestrum\$" >/dev/null 2>&1; then fail "box still open after Enter"
  else pass "Enter closed the box"; fi
  click 153 308
  sleep 0.5
  shot after_box
  expect_pixel after_box 33 308 "255,92,77" "start/stop works after the box"
fi
app_close "box run" 2

echo "screenshots: $shots"
session_finish
