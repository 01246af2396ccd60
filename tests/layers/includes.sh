#!/usr/bin/env bash
# The layers, as the includes show them: each file of the product includes
# only from its own layer and the layers below it. Every C++ source of the
# product is read, in whatever subfolder it sits; a relative include is
# resolved from the including file's folder; a source in a folder the check
# does not know fails it, as does an include it cannot place. Prints every
# include that reaches up or across.
#
#   tests/layers/includes.sh SOURCE_DIR
set -euo pipefail
cd "$1"
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# The part of the product a path belongs to, from its place in the tree.
unit_of() {
  case $1 in
    core/*) echo core ;;
    storage/*) echo storage ;;
    game/Rules.h | game/Rules.cpp) echo rules ;;
    game/Program.h | game/Program.cpp | game/main.cpp) echo program ;;
    game/*) echo game ;;
    platform/sound/*) echo sound ;;
    platform/widgets/*) echo widgets ;;
    platform/desktop/*) echo desktop ;;
    platform/instance/*) echo instance ;;
    music/*) echo music ;;
    dictionary/*) echo dictionary ;;
    tests/* | bench/*) echo tests ;;
    *) echo unknown ;;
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

# Every C++ source outside the tests, the benchmarks and the build folders.
mapfile -d '' sources < <(find . \( -path ./.git -o -path './build*' -o -path ./tests -o -path ./bench \) -prune -o \
  -type f \( -name '*.h' -o -name '*.hh' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' \
  -o -name '*.cxx' -o -name '*.inl' \) -printf '%P\0' | sort -z)
[ ${#sources[@]} -gt 0 ] || fail "no product sources found in $1"
# Each layer's folder holds sources: a renamed folder leaves its name empty.
for folder in core storage platform/sound platform/widgets platform/desktop platform/instance music dictionary game; do
  printf '%s\n' "${sources[@]}" | grep -q "^$folder/" || fail "$folder/ holds no sources: was it renamed?"
done

for file in "${sources[@]}"; do
  unit=$(unit_of "$file")
  if [ "$unit" = unknown ]; then
    fail "$file is in a folder the layer check does not know"
    continue
  fi
  dir=$(dirname "$file")
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    number=${line%%:*}
    text=${line#*:}
    [[ $text =~ include[[:space:]]*([<\"])([^>\"]*) ]] || continue
    name=${BASH_REMATCH[2]}
    angled=0
    [ "${BASH_REMATCH[1]}" = '<' ] && angled=1
    # Where the header is: beside the file, or from the top of the tree; a
    # path with . or .. in it is resolved from the file's folder.
    target=''
    if [[ $name =~ (^|/)\.\.?/ ]]; then
      target=$(realpath -m --relative-to=. "$dir/$name")
    elif [ $angled = 0 ] && [ -e "$dir/$name" ]; then
      target=$dir/$name
    elif [ -e "$name" ] || [[ $name == */* && $(unit_of "$name") != unknown ]]; then
      target=$name
    fi
    where="$file:$number: $name"
    if [ -z "$target" ]; then
      if [ $angled = 1 ]; then
        # A system or library header.
        if [[ $qt_free == *" $unit "* ]] && [[ $name =~ ^(Q|qt|Qt) ]]; then
          fail "$where: $unit is plain C++ and includes no Qt header"
        fi
        continue
      fi
      # The forms' headers, made from resources/*.ui by the build.
      if [[ $name =~ ^ui_([A-Za-z0-9_]+)\.h$ ]] && [ -e "resources/${BASH_REMATCH[1]}.ui" ]; then
        to=forms
      else
        fail "$where: a header the layer check cannot place"
        continue
      fi
    else
      to=$(unit_of "$target")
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
