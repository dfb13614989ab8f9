#!/usr/bin/env bash
# The installed program in a real window, run by a user (nobody) who cannot write the
# prefix: on Xvfb with openbox and a private PulseAudio daemon (tests/live/lib), the window
# carries the program's class and icon, and a click on the render button writes the WAV into
# the music folder that the user's user-dirs.dirs names, and the status line says
# "SAVED <name>": its pixels equal the status line drawn with that text by the same
# controller on the headless display (status_line_shot).
# Usage: window_test.sh <build-dir> <path-of-status_line_shot> <wm-class>
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../live/lib/session.sh"

build=$(cd "$1" && pwd)
shot_tool=$2
wm_class=$3
shots="$build/install_window_shots"
session_begin install_window
chmod 755 "$tmp"

need_tools xprop import convert compare setpriv
need_built "the status_line_shot target" "$shot_tool"
rm -rf "$shots" && mkdir -p "$shots"

prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null || die "cmake --install failed"
chmod -R a-w "$prefix"
kestrum="$prefix/bin/kestrum"

# The user's home: a music folder named in user-dirs.dirs, and a private runtime folder.
home="$tmp/home"
mkdir -p "$home/.config" "$home/Tunes" "$home/runtime"
printf 'XDG_DESKTOP_DIR="$HOME/Desktop"\nXDG_MUSIC_DIR="$HOME/Tunes"\n' > "$home/.config/user-dirs.dirs"
chmod 700 "$home/runtime"
chown -R nobody:nogroup "$home"

session_servers 93 1024x768
chmod 755 "$tmp/pulse"  # the user reaches the server's socket and the ALSA configuration

app_start "$tmp/app.log" env -C "$home" setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$home/runtime" \
  PULSE_SERVER="$PULSE_SERVER" PULSE_CLIENTCONFIG="$PULSE_CLIENTCONFIG" ALSA_CONFIG_PATH="$ALSA_CONFIG_PATH" \
  "$kestrum"
app_window 20 || die "no window titled \"$KESTRUM_TITLE\" appeared"
pass "window \"$KESTRUM_TITLE\" of the installed program appeared"
sleep 1

class=$(xprop -id "$app_wid" WM_CLASS | sed 's/^WM_CLASS(STRING) = //')
[ "$class" = "\"$wm_class\", \"$wm_class\"" ] && pass "WM_CLASS $class" || fail "WM_CLASS $class, expected \"$wm_class\""
icon=$(xprop -id "$app_wid" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | head -1)
[ "$icon" = "Icon (64 x 64)" ] && pass "window icon: 64 x 64" || fail "window icon: ${icon:-none}"

# The render button's centre, at the design size (560 x 760): {286, 285, 528, 331}.
click 407 308
pointer_away
render_wait 240 compgen -G "$home/Tunes/kestrum_*.wav"
name=$(basename "${wav:-none}")
if render_ok; then
  pass "the render button wrote Tunes/$name, 5760044 bytes"
else
  fail "no render in the music folder: ${wav:-no file}; the home holds: $(cd "$home" && find . -name '*.wav')"
fi
others=$(cd "$home" && find . -name 'kestrum_*.wav' ! -path "./Tunes/*")
[ -z "$others" ] && pass "nothing rendered elsewhere in the home" || fail "renders outside the music folder: $others"

# The status line {32, 708, 528, 721} against the same line drawn with "SAVED <name>", and
# with another name, which must differ (the comparison sees the text).
status=496x13+32+708
sleep 0.6
shot saved
"$shot_tool" "SAVED $name" "$shots/expected.png" || fail "status_line_shot failed"
"$shot_tool" "SAVED kestrum_19990101_000000.wav" "$shots/other.png" || fail "status_line_shot failed"
for f in saved expected other; do crop "$f" status "$status"; done
if same_part saved expected status; then pass "the status line reads \"SAVED $name\""
else fail "the status line differs from \"SAVED $name\" in $diff_px pixels (see $shots)"; fi
if same_part saved other status; then fail "the status line comparison cannot tell names apart"
else pass "another name would show ($diff_px pixels differ)"; fi

w=$(find "$prefix" -newer "$tmp/app.log" | head -3)
[ -z "$w" ] && pass "nothing written into the prefix" || fail "written into the prefix: $w"

app_close "close" 3

[ "$failures" -eq 0 ] || echo "screenshots in $shots"
session_finish "all installed-window checks passed"
