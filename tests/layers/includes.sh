#!/usr/bin/env bash
# The layers, as the includes show them: each file of the product includes
# only from its own layer and the layers below it. Every C++ source of the
# product is read, in whatever subfolder it sits. An include is found where
# the compiler finds it: a quoted one in the including file's folder, then
# from the top of the tree (the one include directory of the product's
# libraries); an angled one only from the top of the tree. A source in a
# folder the check does not know fails it, as does an include it cannot
# place. Prints every include that reaches up or across.
#
#   tests/layers/includes.sh SOURCE_DIR
set -euo pipefail
cd "$1"
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# The part of the product a path belongs to, from its place in the tree, in
# $part (set rather than printed: the check asks for every include).
unit_of() {
  case $1 in
    core/*) part=core ;;
    storage/*) part=storage ;;
    game/Rules.h | game/Rules.cpp) part=rules ;;
    game/Program.h | game/Program.cpp | game/main.cpp) part=program ;;
    game/*) part=game ;;
    platform/sound/*) part=sound ;;
    platform/widgets/*) part=widgets ;;
    platform/desktop/*) part=desktop ;;
    platform/instance/*) part=instance ;;
    music/*) part=music ;;
    dictionary/*) part=dictionary ;;
    tests/* | bench/*) part=tests ;;
    *) part=unknown ;;
  esac
}

# What each part may include besides itself, and why.
declare -A may why
may[core]=''
why[core]='the errors include nothing else of the game'
may[storage]='core'
why[storage]='the storage is core: it includes only the errors'
may[rules]='core storage'
why[rules]='the rules are core: they include only the errors and the storage'
may[sound]='core'
why[sound]='the sound is plain C++ over the errors: it sees no window, widget or file of the game'
may[widgets]='core storage'
why[widgets]='the widgets show the game'"'"'s words and see no window, desktop or sound'
may[desktop]='core storage'
why[desktop]='the desktop places and decorates windows: it sees neither the widgets, the sound nor the game'
may[instance]='core storage desktop'
why[instance]='one game per folder brings the desktop'"'"'s window forward and sees nothing above it'
may[music]='core storage sound'
why[music]='the music includes no window'
may[dictionary]='core storage rules sound widgets desktop music forms'
why[dictionary]='the dictionary windows do not reach into the game windows: the program wires them'
may[game]='core storage rules sound widgets desktop music forms'
why[game]='the game windows see neither the dictionary windows nor the program that wires them'
may[program]='core storage rules sound widgets desktop instance music dictionary game forms'
why[program]='the program includes only the game'
# The core is plain C++.
qt_free=' core storage rules sound '

# A header of Qt: the class headers (<QString>), the modules' folders
# (<QtCore/qstring.h>), the lower-case headers (<qstring.h>, <qtglobal.h>)
# and the platform plugins' (<qpa/qplatformwindow.h>). GCC's <quadmath.h> is
# the one lower-case q*.h that the compiler brings itself.
qt_header() {
  [[ $1 =~ ^(Q|qt|qpa/|q[a-z0-9_]*\.h$) ]] && [ "$1" != quadmath.h ]
}

# Where the compiler finds an include: the first of the paths given that
# exists, its . and .. resolved as the file system resolves them (a folder
# on the way must exist), as a path from the top of the tree, in $target;
# empty when none exists.
find_header() {
  target=''
  local candidate
  for candidate; do
    [ -e "$candidate" ] || continue
    if [[ $candidate == /* || /$candidate/ == */./* || /$candidate/ == */../* ]]; then
      target=$(realpath --relative-to=. -- "$candidate")
    else
      target=$candidate
    fi
    return 0
  done
}

# Every C++ source outside the tests, the benchmarks and the build folders.
mapfile -d '' sources < <(find . \( -path ./.git -o -path './build*' -o -path ./tests -o -path ./bench \) -prune -o \
  -type f \( -name '*.h' -o -name '*.hh' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' \
  -o -name '*.cxx' -o -name '*.inl' \) -printf '%P\0' | sort -z)
[ ${#sources[@]} -gt 0 ] || fail "no product sources found in $1"
# Each layer's folder holds sources: a renamed folder leaves its name empty.
for folder in core storage platform/sound platform/widgets platform/desktop platform/instance music dictionary game; do
  held=0
  for file in "${sources[@]}"; do
    if [[ $file == "$folder"/* ]]; then
      held=1
      break
    fi
  done
  [ $held = 1 ] || fail "$folder/ holds no sources: was it renamed?"
done

for file in "${sources[@]}"; do
  unit_of "$file"
  unit=$part
  if [ "$unit" = unknown ]; then
    fail "$file is in a folder the layer check does not know"
    continue
  fi
  dir=${file%/*}
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    number=${line%%:*}
    text=${line#*:}
    [[ $text =~ include[[:space:]]*([<\"])([^>\"]*) ]] || continue
    name=${BASH_REMATCH[2]}
    angled=0
    [ "${BASH_REMATCH[1]}" = '<' ] && angled=1
    if [ $angled = 0 ] && [[ $name != /* ]]; then
      find_header "$dir/$name" "$name"
    else
      find_header "$name"
    fi
    where="$file:$number: $name"
    if [ -n "$target" ]; then
      unit_of "$target"
      to=$part
    elif [[ $qt_free == *" $unit "* ]] && qt_header "$name"; then
      fail "$where: $unit is plain C++ and includes no Qt header"
      continue
    elif [[ $name =~ ^ui_([A-Za-z0-9_]+)\.h$ ]] && [ -e "resources/${BASH_REMATCH[1]}.ui" ]; then
      # The forms' headers, made from resources/*.ui by the build.
      to=forms
    elif [[ $name =~ ^[a-z0-9-]+-client-protocol\.h$ && $name != wayland-client-protocol.h ]]; then
      # The Wayland protocols' headers, made by wayland-scanner for the
      # desktop's library alone.
      to=desktop
    elif [ $angled = 1 ] && unit_of "$name" && [ $part = unknown ]; then
      # A header of the system or of a library.
      continue
    else
      # Quoted and found nowhere, or angled and named in a folder of the
      # product that does not hold it.
      fail "$where: a header the layer check cannot place"
      continue
    fi
    if [ "$to" = unknown ]; then
      fail "$where: $target is in a folder the layer check does not know"
    elif [ "$to" = tests ]; then
      fail "$where: the product includes no test code"
    elif [ "$to" != "$unit" ] && [[ " ${may[$unit]} " != *" $to "* ]]; then
      fail "$where: $unit includes $to, but ${why[$unit]}"
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file" || true)
done
[ $status = 0 ] && echo "layers: every include of ${#sources[@]} sources reaches down"
exit $status
