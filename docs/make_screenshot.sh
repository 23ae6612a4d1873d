#!/usr/bin/env bash
# Makes docs/screenshot.png: the viewer on a real file (default /usr/bin/ls, the Sections view
# with a row clicked) in a virtual X display. Installs the X tools it needs when missing.
#   docs/make_screenshot.sh [BUILD_DIR] [FILE]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
file="${2:-/usr/bin/ls}"
kestrix="$build/app/kestrix"
[ -x "$kestrix" ] || { echo "missing $kestrix: build first (./run.sh)" >&2; exit 1; }
need=()
for tool in Xvfb:xvfb xwd:x11-apps xwininfo:x11-utils xdotool:xdotool; do
  command -v "${tool%%:*}" >/dev/null || need+=("${tool#*:}")
done
dpkg-query -W -f='${Status}' imagemagick 2>/dev/null | grep -q "install ok installed" || need+=(imagemagick)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

display=:$((90 + RANDOM % 100))
work="$(mktemp -d)"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$app" "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 1
# A settings folder of its own, so the window opens at its first-run size.
DISPLAY=$display XDG_CONFIG_HOME="$work" QT_QPA_PLATFORM=xcb "$kestrix" -geometry 1000x680+0+0 "$file" >/dev/null 2>&1 &
app=$!
win=""
for _ in $(seq 50); do
  win=$(DISPLAY=$display xdotool search --onlyvisible --name "Kestrix|kestrix|ELF" 2>/dev/null | head -n 1 || true)
  [ -n "$win" ] && break
  sleep 0.2
done
[ -n "$win" ] || { echo "the window did not appear" >&2; exit 1; }
sleep 1
# Alt+3 shows the Sections view, a click on a row fills the detail box.
DISPLAY=$display xdotool windowfocus --sync "$win" 2>/dev/null || true
sleep 0.5
DISPLAY=$display xdotool key alt+3
sleep 0.5
eval "$(DISPLAY=$display xwininfo -id "$win" | awk '/Width:/{print "w="$2} /Height:/{print "h="$2}')"
DISPLAY=$display xdotool mousemove --window "$win" $((w / 3)) $((h * 2 / 5)) click 1
sleep 0.8
DISPLAY=$display xwd -silent -id "$win" >"$work/shot.xwd"
convert "$work/shot.xwd" "$here/screenshot.png"
echo "wrote $here/screenshot.png (${w}x${h})"
