#!/usr/bin/env bash
# The game's accessible tree as a client of the accessibility bus sees it
# (tree.py), on a private desktop without a screen reader.
#   tree.sh path/to/kalmor source-dir
# Exits 77 (skipped) when the desktop pieces or the Python bindings are missing.
set -u
exe=$(realpath "$1")
src=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
. "$here/session.sh"
if missing=$(sr_missing); then echo "SKIP: $missing is not installed"; exit 77; fi
work=$(mktemp -d)
trap 'sr_stop; rm -rf "$work"' EXIT
export SR_ORCA=0
sr_start "$work/desktop" || exit 1

# КОЛ, ЛОБ, then words that КОЛБА cannot make (Ж is not in it).
play=$work/play
mkdir -p "$play"
printf 'КОЛБА\r\n' | iconv -f UTF-8 -t CP1251 >"$play/tasks.txt"
/usr/bin/python3 -c '
import sys
digits = "АБВГДЕЖЗИК"
words = ["КОЛ", "ЛОБ"] + ["Ж" + "".join(digits[int(d)] for d in str(i)) for i in range(5000)]
sys.stdout.buffer.write("".join(w + "\r\n" for w in words).encode("cp1251"))
' >"$play/words.txt"
cp "$src"/data/music*.mid "$play/"
words=$(wc -l <"$play/words.txt")
last=$(tail -n1 "$play/words.txt" | iconv -f CP1251 -t UTF-8 | tr -d '\r')
sr_game "$exe" "$play" ${KALMOR_MIDI_MODULE:+KALMOR_MIDI_MODULE=$KALMOR_MIDI_MODULE}
/usr/bin/python3 "$here/tree.py" "$words" "$last"
rc=$?
[ $rc -eq 0 ] || { echo "---- the game's output"; cat "$SR_DIR/game.log"; }
exit $rc
