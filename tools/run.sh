#!/usr/bin/env bash
# The run command: installs what building and running need (not what the tests
# add), builds the sender and the programs it starts, writes what an installer
# would (tools' norvu-install: the registry values of the sound programs and
# LOG/AppName), and starts build/bin/Norvu in its folder with the arguments
# given here. Without a display it runs on a private Xvfb, takes a screenshot
# once the dock shows (answering the first-run wizard, which nobody can answer
# there, by closing it), prints where the program's output, its log and the
# screenshot are, and waits until the sender ends.
#
#   bash tools/run.sh [sender options]
#
# NORVU_BUILD_DIR picks another build folder (default build/).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${NORVU_BUILD_DIR:-$top/build}"
title="Norvu TV Sender"

if [ "${1:-}" = "--on-xvfb" ]; then
  shift
  out="$1"
  shot="$2"
  shift 2
  openbox --sm-disable >/dev/null 2>&1 &
  for _ in $(seq 100); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then break; fi
    sleep 0.1
  done
  ./Norvu "$@" >"$out" 2>&1 &
  first=$!
  echo "Display: $DISPLAY"
  # The first-run chain may hand over to another start of the sender; the
  # dock is shown by whichever start runs normally. Nobody can answer the
  # first-run wizard here: it is shown, then closed as a person closes it.
  wizard_seen=""
  for _ in $(seq 1200); do
    if xwininfo -name "$title" 2>/dev/null | grep -q "IsViewable"; then break; fi
    wizard="$(xdotool search --onlyvisible --class QUELT_SRTOOL 2>/dev/null | head -n 1 || true)"
    if [ -n "$wizard" ] && [ -z "$wizard_seen" ]; then
      wizard_seen=1
      sleep 1
      import -window root "${shot%.png}-wizard.png"
      echo "Screenshot of the first-run wizard: ${shot%.png}-wizard.png (closed now)"
      xdotool windowactivate --sync "$wizard" key --clearmodifiers alt+F4 || true
    fi
    sleep 0.1
  done
  sleep 1
  import -window root "$shot"
  echo "Output: $out"
  echo "Log: ${XDG_DATA_HOME:-$HOME/.local/share}/Norvu_TV_Sender/Log/Vidrow_App.log (written when the setting LogFile is not empty)"
  echo "Screenshot: $shot"
  while kill -0 "$first" 2>/dev/null || xwininfo -name "$title" >/dev/null 2>&1; do sleep 1; done
  exit 0
fi

bash "$top/tools/install-deps.sh" --run
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
fi
cmake --build "$build" --target norvu
"$build/bin/norvu-install"
cd "$build/bin"
if [ -n "${DISPLAY:-}" ]; then
  exec ./Norvu "$@"
fi
work="$(mktemp -d /tmp/norvu-run-XXXXXX)"
exec "$top/tools/with-xvfb" bash "$top/tools/run.sh" --on-xvfb "$work/norvu-output.txt" "$work/norvu-screen.png" "$@"
