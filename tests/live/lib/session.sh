# One session of a shell test or benchmark: its reporting, its temporary folder and the
# clean-up on exit, a private display (display.sh) and sound server (pulse.sh), the program
# in its window, the pointer, screenshots compared crop by crop, and the sink's sound.
# Source this file (it sources display.sh and pulse.sh), then:
#
# ---- Reporting ----
#   pass TEXT, fail TEXT        print "ok:   TEXT" or "FAIL: TEXT"; fail counts into failures
#   die TEXT                    prints "FAIL: TEXT" and the program's log (app_log: all of it,
#                               or its last die_log_lines lines), then exits 1
#   need_tools TOOL...          dies naming the first tool that is not installed
#   need_built TARGETS FILE...  dies naming the first FILE that is not an executable, and the
#                               TARGETS that build them (e.g. "the kestrum target")
#   session_finish [TEXT]       prints TEXT (default "all passed") or the failure count, and
#                               exits 0 when nothing failed, 1 otherwise
#
# ---- The session ----
#   session_begin NAME          makes tmp (/tmp/kestrum_NAME.XXXXXX) and traps EXIT, INT and
#                               TERM: at the end the program stops (app_stop), the commands
#                               given to session_at_exit run, the display and the sound server
#                               stop, and tmp goes (made writable first)
#   session_at_exit COMMAND     one more command for the end, evaluated in the script's shell
#   session_servers FIRST SIZE  Xvfb (SIZE, e.g. 1024x768, on the first free display from
#                               number FIRST) with openbox, and the sound server in tmp/pulse;
#                               dies when either does not start
#
# ---- The program ----
#   app_start LOG COMMAND...    starts COMMAND in the background (after app_stop), its output
#                               into LOG; sets app_pid and app_log
#   find_window TITLE SECONDS   prints the first visible window titled exactly TITLE, polled
#                               every 0.1 s for at most SECONDS, or while the program runs;
#                               prints nothing when none appeared (polled rather than xdotool's
#                               --sync: a search that meets a window as it goes away fails)
#   app_window SECONDS          sets app_wid to the program's window (KESTRUM_TITLE); returns 1
#                               when none appeared
#   app_running                 0 while the program runs
#   window_geometry WINDOW      sets win_w, win_h (its client area) and win_x, win_y (its
#                               upper left corner on the screen)
#   expect_client_area          passes when the window's client area is 560 x 760
#   app_stop                    ends the program if it runs (signal app_stop_signal, default
#                               TERM) and waits for it
#   app_close WHAT SECONDS      closes the window through the window manager (openbox's Alt+F4
#                               asks it to close, as the frame's close button does) and expects
#                               exit code 0 within SECONDS (whole); passes or fails WHAT
#   click_start DRIVER          clicks the start/stop button ({32, 285, 274, 331} at 560 x 760,
#                               at its centre) through the live driver while the sink's monitor
#                               is recorded; sets start_ms to the milliseconds from the click to
#                               the first sound, empty when none came within 5 s. The driver's
#                               lines go to stdout: call it without a pipe, so that start_ms is
#                               set in the caller's shell.
#
# ---- Pointer and pictures (of app_wid; shots: the caller's folder for the pictures) ----
#   click X Y                   moves the pointer to (X, Y) of the window and clicks
#   pointer_away [SECONDS]      parks the pointer at (280, 180), clear of every control, then
#                               waits SECONDS if given
#   shot NAME                   the window's client area into shots/NAME.png
#   crop NAME PART GEOMETRY     GEOMETRY (WxH+X+Y) of shots/NAME.png into shots/NAME_PART.png
#   same_part A B PART          0 when shots/A_PART.png and shots/B_PART.png are identical
#   same_crop A B GEOMETRY      0 when GEOMETRY of shots A and B is identical (crops "cmp")
#   pixels_differ A B [OPT...]  sets diff_px to the number of pixels that differ between the
#                               images A and B (compare -metric AE, with OPT such as -fuzz 2%)
#   count_colour IMAGE GEOMETRY HEX
#                               sets colour_px to the pixels of IMAGE (all of it when GEOMETRY
#                               is empty) whose colour is HEX, an extended regular expression
#                               such as 39FF88 or (FFFFFF|F0F0F0)
#   pixel NAME X Y              prints "r,g,b" at (X, Y) of shots/NAME.png
#   expect_pixel NAME X Y RGB WHAT   passes or fails WHAT on that pixel
#   expect_state NAME stopped|live   the state pill's right border (523, 87) and the start/stop
#                               button's left border (33, 308) in shot NAME: stopped,
#                               RGB(255,92,77) and RGB(43,224,122); live, RGB(255,181,71) and
#                               RGB(255,92,77)
#
# ---- The render button's file ----
#   render_wait HALF_SECONDS COMMAND...
#                               runs COMMAND (it prints the paths of WAV files) every 0.5 s until
#                               the last path it prints holds a whole 60 s render (5760044
#                               bytes), or HALF_SECONDS times; sets wav to that last path, whole
#                               or not (empty when there is none)
#   render_ok                   0 when wav is such a render named kestrum_YYYYMMDD_hhmmss.wav
#
# ---- The sink ----
#   sink_level SECONDS          records SECONDS (whole) of the sink's monitor, 16-bit stereo at
#                               48 kHz, and sets sink_peak and sink_rms (of the samples)
#
# A picture or a recording that cannot be made or read stops the test (die): a comparison
# that cannot be done must not pass as "different", nor a missing recording as "silent".

lib_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$lib_dir/display.sh"
. "$lib_dir/pulse.sh"

KESTRUM_TITLE="Kestrum - Radio Band Scanner"
failures=0
tmp= app_pid= app_wid= app_log= app_stop_signal=TERM
_session_at_exit=()

# ---- Reporting ----

pass() { echo "ok:   $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

show_app_log() {
  [ -n "$app_log" ] && [ -f "$app_log" ] && tail -n "${die_log_lines:-+1}" "$app_log"
  return 0
}

die() {
  echo "FAIL: $*"
  show_app_log
  exit 1
}

need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || die "$tool is not installed (scripts/setup.sh test installs it)"
  done
}

need_built() {
  local f
  for f in "${@:2}"; do
    [ -x "$f" ] || die "$f is missing (build $1)"
  done
}

session_finish() {
  if [ "$failures" -eq 0 ]; then echo "${1:-all passed}"; else echo "$failures failure(s)"; fi
  exit $((failures > 0))
}

# ---- The session ----

session_begin() {
  tmp=$(mktemp -d "/tmp/kestrum_$1.XXXXXX") || { echo "FAIL: no temporary folder"; exit 1; }
  trap session_end EXIT
  trap 'exit 1' INT TERM
}

session_at_exit() { _session_at_exit+=("$1"); }

session_end() {
  local cmd
  app_stop
  for cmd in "${_session_at_exit[@]}"; do eval "$cmd"; done
  display_stop
  pulse_stop
  if [ -n "$tmp" ]; then
    chmod -R u+w "$tmp" 2>/dev/null
    rm -rf "$tmp"
  fi
}

session_servers() {
  need_tools Xvfb openbox xdpyinfo xdotool pulseaudio pactl pacat
  display_start "$1" "$2" "$tmp" || die "no display"
  pulse_start "$tmp/pulse" || die "the sound server did not start"
}

# ---- The program ----

app_start() {
  app_stop
  app_log=$1
  "${@:2}" >"$app_log" 2>&1 &
  app_pid=$!
}

app_running() { [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; }

find_window() {
  local w= i
  for ((i = 0; i < $2 * 10; i++)); do
    w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$w" ] && break
    [ -n "$app_pid" ] && ! app_running && break
    sleep 0.1
  done
  echo "$w"
}

app_window() {
  app_wid=$(find_window "$KESTRUM_TITLE" "$1")
  [ -n "$app_wid" ]
}

window_geometry() {
  read -r win_w win_h win_x win_y < <(xwininfo -id "$1" | awk '
    /Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
    /Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h, x, y }')
}

expect_client_area() {
  window_geometry "$app_wid"
  local geom="${win_w}x${win_h}"
  [ "$geom" = 560x760 ] && pass "client area $geom" || fail "client area $geom, expected 560x760"
}

app_stop() {
  if app_running; then
    kill -"$app_stop_signal" "$app_pid"
    wait "$app_pid" 2>/dev/null
  fi
  app_pid=
}

app_close() {
  local what=$1 seconds=$2 t0 ms i code=
  xdotool windowactivate --sync "$app_wid" 2>/dev/null || xdotool windowfocus --sync "$app_wid"
  t0=$(date +%s%N)
  xdotool key alt+F4
  for ((i = 0; i < seconds * 20; i++)); do
    if ! kill -0 "$app_pid" 2>/dev/null; then
      wait "$app_pid"
      code=$?
      app_pid=
      break
    fi
    sleep 0.05
  done
  ms=$(( ($(date +%s%N) - t0) / 1000000 ))
  if [ -z "$code" ]; then
    fail "$what: still running $seconds s after the close"
  elif [ "$code" = 0 ]; then
    pass "$what: exit code 0 after $ms ms"
  else
    [ "$code" -gt 128 ] && code="$code (signal $((code - 128)): a crash)"
    fail "$what: exit code $code after $ms ms; the program's output:"
    show_app_log
  fi
}

click_start() {
  local out
  out=$("$1" --live click 5 "$KESTRUM_PULSE_MONITOR" "$app_wid" 153 308)
  echo "$out"
  start_ms=$(echo "$out" | sed -n 's/^first sound \([0-9.]*\) ms after the click$/\1/p')
}

# ---- Pointer and pictures ----

click() { xdotool mousemove --window "$app_wid" "$1" "$2" click 1; }

pointer_away() {
  xdotool mousemove --window "$app_wid" 280 180
  [ -z "${1:-}" ] || sleep "$1"
}

shot() {
  import -window "$app_wid" "$shots/$1.png" || die "no screenshot of window $app_wid ($1)"
}

crop() {
  convert "$shots/$1.png" -crop "$3" +repage "$shots/$1_$2.png" || die "cannot crop $3 of $1.png"
}

pixels_differ() {
  local out rc
  out=$(compare -metric AE "${@:3}" "$1" "$2" null: 2>&1)
  rc=$?
  diff_px=${out%% *}
  # 0: the same, 1: different; anything else is compare's own failure.
  if [ "$rc" -gt 1 ] || ! [[ "$diff_px" =~ ^[0-9][0-9.e+]*$ ]]; then
    die "compare cannot compare $1 with $2 (exit $rc): $out"
  fi
}

same_part() {
  pixels_differ "$shots/$1_$3.png" "$shots/$2_$3.png"
  [ "$diff_px" = 0 ]
}

same_crop() {
  crop "$1" cmp "$3"
  crop "$2" cmp "$3"
  same_part "$1" "$2" cmp
}

count_colour() {
  local txt area=()
  [ -n "$2" ] && area=(-crop "$2" +repage)
  txt=$(convert "$1" "${area[@]}" txt:-) || die "cannot read the pixels of $1"
  colour_px=$(printf '%s\n' "$txt" | grep -ciE "#$3")
}

pixel() {
  convert "$shots/$1.png" -format "%[fx:round(255*p{$2,$3}.r)],%[fx:round(255*p{$2,$3}.g)],%[fx:round(255*p{$2,$3}.b)]" info:
}

expect_pixel() {
  local got
  got=$(pixel "$1" "$2" "$3")
  if [ "$got" = "$4" ]; then pass "$5: ($2, $3) is RGB($4)"; else fail "$5: ($2, $3) is RGB($got), expected RGB($4)"; fi
}

expect_state() {
  if [ "$2" = stopped ]; then
    expect_pixel "$1" 523 87 "255,92,77" "stopped pill"
    expect_pixel "$1" 33 308 "43,224,122" "start button border"
  else
    expect_pixel "$1" 523 87 "255,181,71" "scanning pill"
    expect_pixel "$1" 33 308 "255,92,77" "start/stop border while live"
  fi
}

# ---- The render button's file ----

render_wait() {
  local i
  for ((i = 0; i < $1; i++)); do
    wav=$("${@:2}" | tail -1)
    [ -n "$wav" ] && [ "$(stat -c %s "$wav")" = 5760044 ] && return
    sleep 0.5
  done
}

render_ok() {
  [[ "$(basename "${wav:-none}")" =~ ^kestrum_[0-9]{8}_[0-9]{6}\.wav$ ]] && [ "$(stat -c %s "$wav")" = 5760044 ]
}

# ---- The sink ----

sink_level() {
  local raw="$tmp/sink.raw" want=$(($1 * 192000)) got
  parec --device="$KESTRUM_PULSE_MONITOR" --format=s16le --rate=48000 --channels=2 --raw 2>/dev/null \
    | head -c "$want" >"$raw"
  got=$(stat -c %s "$raw")
  [ "$got" = "$want" ] || die "the sink's monitor gave $got of $want bytes (parec failed)"
  read -r sink_peak sink_rms < <(od -An -v -td2 -w2 "$raw" | awk '
    { v = $1 < 0 ? -$1 : $1; if (v > m) m = v; s += $1 * $1; n++ }
    END { printf "%d %d\n", m, n ? sqrt(s / n) : 0 }')
}
