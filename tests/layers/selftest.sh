#!/usr/bin/env bash
# The layer check can fail: on a copy of the product's sources it passes,
# and each fault below, made to a fresh copy, fails it.
#
#   tests/layers/selftest.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
check=$src/tests/layers/includes.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0

# A fresh copy of the product's sources and forms in $scratch/tree.
copy() {
  rm -rf "$scratch/tree"
  mkdir "$scratch/tree"
  (cd "$src" && cp -r core storage platform music dictionary game resources "$scratch/tree/")
}

copy
if ! out=$(bash "$check" "$scratch/tree" 2>&1); then
  echo "FAIL: the check fails on the sources as they are:"
  echo "$out"
  exit 1
fi

# expect_failure WHAT COMMAND...: COMMAND, run in a fresh copy, makes the check fail.
expect_failure() {
  local what=$1
  shift
  copy
  (cd "$scratch/tree" && "$@")
  if out=$(bash "$check" "$scratch/tree" 2>&1); then
    echo "FAIL: the check passes $what"
    status=1
  else
    echo "ok: fails $what:"
    sed 's/^/    /' <<<"$out"
  fi
}
add_line() { printf '%s\n' "$2" >>"$1"; }

expect_failure "a renamed folder" mv music musik
expect_failure "a Qt header in a subfolder of the storage" \
  bash -c 'mkdir storage/detail && printf "#include <QString>\n" >storage/detail/Names.h'
expect_failure "a relative include of the music from the platform" \
  add_line platform/widgets/Text.cpp '#include "../../music/Music.h"'
expect_failure "a relative include of the dictionary from a game window" \
  add_line game/Unit1.cpp '#include "../dictionary/Unit2.h"'
expect_failure "the storage including the platform" add_line storage/ListFile.cpp '#include "platform/widgets/Text.h"'
expect_failure "the errors including the storage" add_line core/Errors.h '#include "storage/WordList.h"'
expect_failure "the rules including Qt" add_line game/Rules.cpp '#include <QString>'
expect_failure "the product including test code" \
  add_line game/main.cpp '#include "tests/support/ScriptedBoxes.h"'
expect_failure "a source in a folder of its own" bash -c 'mkdir extra && printf "int x;\n" >extra/Extra.cpp'
expect_failure "a header it cannot place" add_line music/Music.cpp '#include "Missing.h"'
exit $status
