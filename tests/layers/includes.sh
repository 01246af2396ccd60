#!/usr/bin/env bash
# The layers, as the folders' includes show them: each folder includes only
# from the layers below it. Prints every include that reaches up or across.
#
#   tests/layers/includes.sh SOURCE_DIR
set -euo pipefail
cd "$1"
status=0
# forbid WHAT REGEX WHY FILE...: no FILE includes a header matching REGEX,
# but for the headers that $allow matches.
allow='^$'
forbid() {
  local what=$1 pattern=$2 why=$3 hits
  shift 3
  hits=$(grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($pattern)" "$@" 2>/dev/null | grep -vE "$allow" || true)
  if [ -n "$hits" ]; then
    echo "FAIL: $what $why:"
    sed 's/^/  /' <<<"$hits"
    status=1
  fi
}
# The core: the errors, the storage and the rules of a game.
core=(core/Errors.h storage/*.h storage/*.cpp game/Rules.h game/Rules.cpp)
forbid "the core" 'Q[A-Za-z]|qt' 'is plain C++ and includes no Qt header' "${core[@]}"
forbid "the core" 'music/|dictionary/|game/Unit|game/Program|platform/' 'includes nothing above the core' "${core[@]}"
forbid core/ 'storage/|game/' 'includes nothing of the storage or the rules' core/*.h
forbid "storage/" 'game/' 'includes nothing of the rules' storage/*.h storage/*.cpp
forbid platform/ 'music/|dictionary/|game/' 'includes neither the music nor the windows' platform/*.h platform/*.cpp
forbid music/ 'dictionary/|game/' 'includes no window' music/*.h music/*.cpp
forbid dictionary/ 'game/Unit|game/Program' 'does not reach into the game windows: the program wires them' \
  dictionary/*.h dictionary/*.cpp
# Only the program's wiring of the windows sees the dictionary windows.
hits=$(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"dictionary/' game/*.h game/*.cpp | grep -vE '^game/Program\.(h|cpp):' || true)
if [ -n "$hits" ]; then
  echo "FAIL: game/ includes the dictionary windows outside Program.cpp:"
  sed 's/^/  /' <<<"$hits"
  status=1
fi
[ $status = 0 ] && echo "layers: every include reaches down"
exit $status
