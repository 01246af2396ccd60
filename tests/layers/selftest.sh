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

# expect_failure WHAT MESSAGE COMMAND...: COMMAND, run in a fresh copy, makes
# the check fail, and MESSAGE is among what it prints.
expect_failure() {
  local what=$1 message=$2
  shift 2
  copy
  (cd "$scratch/tree" && "$@")
  if out=$(bash "$check" "$scratch/tree" 2>&1); then
    echo "FAIL: the check passes $what"
    status=1
  elif ! grep -qF -- "$message" <<<"$out"; then
    echo "FAIL: the check fails $what, but does not say \"$message\":"
    sed 's/^/    /' <<<"$out"
    status=1
  else
    echo "ok: fails $what:"
    sed 's/^/    /' <<<"$out"
  fi
}
# expect_pass WHAT COMMAND...: COMMAND, run in a fresh copy, leaves the check passing.
expect_pass() {
  local what=$1
  shift
  copy
  (cd "$scratch/tree" && "$@")
  if out=$(bash "$check" "$scratch/tree" 2>&1); then
    echo "ok: passes $what"
  else
    echo "FAIL: the check fails $what:"
    sed 's/^/    /' <<<"$out"
    status=1
  fi
}
add_line() { printf '%s\n' "$2" >>"$1"; }

expect_failure "a renamed folder" "music/ holds no sources" mv music musik
expect_failure "a source in a folder of its own" "extra/Extra.cpp is in a folder the layer check does not know" \
  bash -c 'mkdir extra && printf "int x;\n" >extra/Extra.cpp'
expect_failure "a header it cannot place" "Missing.h: a header the layer check cannot place" \
  add_line music/Music.cpp '#include "Missing.h"'
expect_failure "the product including test code" "the product includes no test code" \
  bash -c 'mkdir -p tests/support && : >tests/support/ScriptedBoxes.h &&
    printf "#include \"tests/support/ScriptedBoxes.h\"\n" >>game/main.cpp'

# Includes that reach up, by the path from the top of the tree, from the
# including file's folder, or through a folder that the compiler passes.
expect_failure "the errors including the storage" "core includes storage" \
  add_line core/Errors.h '#include "storage/WordList.h"'
expect_failure "the storage including the widgets" "storage includes widgets" \
  add_line storage/ListFile.cpp '#include "platform/widgets/Text.h"'
expect_failure "the storage including the widgets through its own folder and up" "storage includes widgets" \
  add_line storage/ListFile.cpp '#include "storage/../platform/widgets/Text.h"'
expect_failure "a relative include of the music from the widgets" "widgets includes music" \
  add_line platform/widgets/Text.cpp '#include "../../music/Music.h"'
expect_failure "a relative include of the dictionary from a game window" "game includes dictionary" \
  add_line game/Unit1.cpp '#include "../dictionary/Unit2.h"'
expect_failure "the sound including the desktop" "sound includes desktop" \
  add_line platform/sound/MediaPlayer.cpp '#include "platform/desktop/Windows.h"'
expect_failure "the sound including a Wayland protocol's header" "sound includes desktop" \
  add_line platform/sound/MediaPlayer.cpp '#include <xdg-shell-client-protocol.h>'
expect_failure "a relative include of the desktop from the widgets" "widgets includes desktop" \
  add_line platform/widgets/Text.cpp '#include "../desktop/Windows.h"'
expect_failure "the desktop including the sound" "desktop includes sound" \
  add_line platform/desktop/Windows.cpp '#include "platform/sound/MediaPlayer.h"'
expect_failure "the single instance including the widgets" "instance includes widgets" \
  add_line platform/instance/SingleInstance.cpp '#include "platform/widgets/Text.h"'
expect_failure "the widgets including a form" "widgets includes forms" \
  add_line platform/widgets/Text.cpp '#include "ui_Unit1.h"'
# A header beside the including file comes before the one of that path
# from the top of the tree, as for the compiler.
expect_pass "a header of the storage that a path of the widgets names, beside its includer" \
  bash -c 'mkdir -p storage/platform/widgets && : >storage/platform/widgets/Text.h &&
    printf "#include \"platform/widgets/Text.h\"\n" >>storage/ListFile.cpp'

# Qt in the plain C++ layers, by any of its header names; the standard
# library's and the compiler's headers that start with q are not Qt's.
expect_failure "a Qt header in a subfolder of the storage" "storage is plain C++ and includes no Qt header" \
  bash -c 'mkdir storage/detail && printf "#include <QString>\n" >storage/detail/Names.h'
expect_failure "the rules including Qt" "rules is plain C++ and includes no Qt header" \
  add_line game/Rules.cpp '#include <QString>'
expect_failure "a lower-case Qt header in the storage" "storage is plain C++ and includes no Qt header" \
  add_line storage/WordList.cpp '#include <qstring.h>'
expect_failure "a Qt module's header in the core" "core is plain C++ and includes no Qt header" \
  add_line core/Errors.h '#include <QtCore/qstring.h>'
expect_failure "a Qt platform plugin's header in the sound" "sound is plain C++ and includes no Qt header" \
  add_line platform/sound/PulseOutput.cpp '#include <qpa/qplatformnativeinterface.h>'
expect_failure "a quoted Qt header in the rules" "rules is plain C++ and includes no Qt header" \
  add_line game/Rules.cpp '#include "qtglobal.h"'
expect_pass "<queue> and <quadmath.h> in the storage" \
  bash -c 'printf "#include <queue>\n#include <quadmath.h>\n" >>storage/WordList.cpp'
exit $status
