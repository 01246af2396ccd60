#!/usr/bin/env bash
# The layers, as the folders' includes show them: each folder includes only
# from the layers below it. Prints every include that reaches up or across.
#
#   tests/layers/includes.sh SOURCE_DIR
set -euo pipefail
cd "$1"
status=0
# forbid FOLDER REGEX WHY: no file of FOLDER includes a header matching REGEX.
forbid() {
  local folder=$1 pattern=$2 why=$3 hits
  hits=$(grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($pattern)" "$folder"/*.h "$folder"/*.cpp 2>/dev/null || true)
  if [ -n "$hits" ]; then
    echo "FAIL: $folder/ $why:"
    sed 's/^/  /' <<<"$hits"
    status=1
  fi
}
for f in core storage; do
  forbid "$f" 'Q[A-Za-z]|qt' 'is plain C++ and includes no Qt header'
  forbid "$f" 'platform/|music/|dictionary/|game/' 'includes nothing above the core'
done
forbid platform 'music/|dictionary/|game/' 'includes neither the music nor the windows'
forbid music 'dictionary/|game/' 'includes no window'
forbid dictionary 'game/' 'does not reach into the game windows: the program wires them'
# Only the program's wiring of the windows sees the dictionary windows.
hits=$(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"dictionary/' game/*.h game/*.cpp | grep -vE '^game/Program\.(h|cpp):' || true)
if [ -n "$hits" ]; then
  echo "FAIL: game/ includes the dictionary windows outside Program.cpp:"
  sed 's/^/  /' <<<"$hits"
  status=1
fi
[ $status = 0 ] && echo "layers: every include reaches down"
exit $status
