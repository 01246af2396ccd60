#!/usr/bin/env bash
# A whole game played with the keyboard alone under the Orca screen reader,
# on a private desktop (see session.sh), checking what Orca says at each
# step: the task at the start and at each new game, the word as it stands
# after each letter, "<" and "Очистить", the outcome of "Ok" (points, score
# and the computer's word), the boxes of a new word and of a victory, the
# record dialog, moving in the list of named words and in the dictionary
# window's list, and the dictionary window with the shipped dictionary
# opening while Orca stays responsive.
#
#   run.sh path/to/kalmor source-dir [transcript-file]
#
# Each expected utterance is waited for with a generous bound; none has to
# come quickly. With SR_RECORD=1 a missing utterance is noted in the
# transcript instead of failing, which gives the transcript of a build that
# lacks them; SR_KEEP=1 keeps the logs and prints the transcript of a run
# that passed too. Exits 77 (skipped) when the screen reader or the desktop
# pieces are not installed.
set -u
exe=$(realpath "$1")
src=$(realpath "$2")
transcript=${3:-}
here=$(dirname "$(realpath "$0")")
. "$here/session.sh"

if missing=$(sr_missing); then echo "SKIP: $missing is not installed"; exit 77; fi

work=$(mktemp -d)
record=${SR_RECORD:-0}
bound=20            # seconds for an utterance to come, also under load
[ "$record" = 1 ] && bound=6
failures=0
finish() {
  sr_stop
  if [ -n "$transcript" ]; then cut -f2- "$SR_DIR/speech.log" >"$transcript"; fi
  if [ "$failures" -gt 0 ] || [ "${SR_KEEP:-0}" = 1 ]; then
    echo "---- what Orca said (step lines are the test's)"
    cut -f2- "$SR_DIR/speech.log"
    echo "---- logs in $work (kept)"
  else
    rm -rf "$work"
  fi
}
trap finish EXIT

step() { printf '%s\tstep\t%s\n' "$(date +%s.%N)" "$*" >>"$SR_DIR/speech.log"; }
fail() {
  step "FAIL: $*"
  echo "FAIL: $*"
  failures=$((failures + 1))
  [ "$record" = 1 ] || exit 1
}

# Only what Orca said counts, not the test's own step lines.
sr_said_since() { tail -n +$((SR_MARK + 1)) "$SR_DIR/speech.log" | awk -F'\t' '$2 != "step"'; }
spoken() { sr_said_since | awk -F'\t' '$2 == "speak"' | cut -f3-; }
heard() { spoken | grep -qE -- "$1"; }
# Orca speaks a row and its place as two utterances in a row.
heard_together() { spoken | tr '\n' ' ' | grep -qE -- "$1"; }

# A word as a whole, not as part of a longer one.
# (Ranges of Cyrillic letters are not valid in the C.UTF-8 locale; classes are.)
word() { printf '(^|[^[:alpha:]])%s([^[:alpha:]]|$)' "$1"; }

expect() {  # what regex [test]: waits for an utterance that matches
  sr_wait "$bound" "${3:-heard}" "$2" || fail "$1: Orca did not say /$2/$(orca_gone)"
}
orca_gone() { sr_alive orca || echo " (Orca has ended)"; }
# Before each key, as a player listens to the end: until Orca has said
# nothing new for a moment (this only paces the keys; no check rests on it).
settle() {
  local n lines
  for n in $(seq 25); do
    lines=$(wc -l <"$SR_DIR/speech.log")
    sleep 0.4
    [ "$(wc -l <"$SR_DIR/speech.log")" = "$lines" ] && return 0
  done
}
press() {  # key: marks, then presses
  settle
  sr_mark
  step "key $1"
  sr_key "$1"
}
echoed() { sr_said_since | awk -F'\t' -v k="$1" '$2 == "key" && $3 == k' | grep -q .; }
said_anything() { [ -n "$(spoken)" ]; }
# Moves the focus with Tab (or the given key) until Orca names the control
# that matches; each press waits for Orca to speak before the next.
focus() {  # regex [key]
  local n
  for n in $(seq 30); do
    press "${2:-Tab}"
    sr_wait "$bound" said_anything || { fail "Orca said nothing after ${2:-Tab}"; return 1; }
    sleep 0.3
    heard "$1" && return 0
  done
  fail "the focus never reached /$1/"
}

# Moving between the first two rows of a list that has the focus: each row
# is spoken with its place. The focus lands on either; the move goes to the
# other and back.
rows() {  # first second count what
  local first=$1 second=$2 count=$3
  if heard "$(word "$second")"; then
    press Up; expect "the first $4 and its place" "$(word "$first").*1 of $count" heard_together
    press Down; expect "the second $4 and its place" "$(word "$second").*2 of $count" heard_together
  else
    press Down; expect "the second $4 and its place" "$(word "$second").*2 of $count" heard_together
    press Up; expect "the first $4 and its place" "$(word "$first").*1 of $count" heard_together
  fi
}

play_folder() {  # name task words... (in UTF-8; written in the game's encoding)
  local dir=$work/$1 task=$2
  shift 2
  mkdir -p "$dir"
  printf '%s\r\n' "$task" | iconv -f UTF-8 -t CP1251 >"$dir/tasks.txt"
  printf '%s\r\n' "$@" | iconv -f UTF-8 -t CP1251 >"$dir/words.txt"
  cp "$src"/data/music*.mid "$dir/"
  echo "$dir"
}

sr_start "$work/desktop" || { failures=1; exit 1; }
sr_mark

# ---- one game: task КОЛБА, dictionary КОЛ, ЛОБ.
# КОЛ scores 3 and the computer answers ЛОБ; БАК is a new word (5 points),
# after which the computer has nothing left: victory with 8 points, which
# beats the absent record.
play=$(play_folder game КОЛБА КОЛ ЛОБ)
step "start the game"
sr_game "$exe" "$play" ${KALMOR_MIDI_MODULE:+KALMOR_MIDI_MODULE=$KALMOR_MIDI_MODULE}
sr_wait 60 heard '^Kalmor' || fail "the game window was not spoken within 60 s"
expect "the task at the start" "$(word КОЛБА)"

focus '^К push button'
press space; expect "the word after К" "$(word К)"
expect "the focus on the next letter" '^О push button'
press space; expect "the word after О" "$(word КО)"
press space; expect "the word after Л" "$(word КОЛ)"
focus '^< push button'
press space; expect "the word after <" "$(word КО)"
focus '^Л push button'
press space; expect "the word after Л again" "$(word КОЛ)"
focus '^Ok push button'
press space
expect "the outcome of КОЛ in one utterance: 3 points, score 3, the computer's ЛОБ" "$(word ЛОБ).*3|3.*$(word ЛОБ)"

# The named words: КОЛ, ЛОБ.
focus '^Названные слова'
rows КОЛ ЛОБ 2 "named word"

# Clearing: Б, then "Очистить".
focus '^Б push button'
press space; expect "the word after Б" "$(word Б)"
focus '^Очистить push button'
press space; expect "the empty word after Очистить" 'пуст|empty'

# A new word, БАК: the question, then the victory and the record.
focus '^Б push button'
press space; expect "the word after Б" "$(word Б)"
focus '^А push button'
press space; expect "the word after А" "$(word БА)"
focus '^К push button'
press space; expect "the word after К" "$(word БАК)"
focus '^Ok push button'
press space; expect "the question for a new word" 'Добавить это слово'
expect "the question's default button" '^Yes push button'
press Return; expect "the victory box" 'Вы победили'
expect "the victory box's button" '^OK push button'
press Return; expect "the record dialog" 'Вы побили рекорд'
expect "the record dialog's prompt" 'Введите ваше имя'
settle; sr_mark; step "type Bob"; xdotool type --delay 150 Bob
sr_wait "$bound" echoed b || fail "the typed name was not echoed"
press Return; expect "the task of the game after the victory" "$(word КОЛБА)"

# "Новая игра", and the tab order on the screen: Новая игра, Словарь, Выход.
focus '^Новая игра push button'
press Tab; expect "Словарь after Новая игра in the tab order" '^Словарь push button'
press Tab; expect "Выход after Словарь in the tab order" '^Выход push button'
focus '^Новая игра push button'
press space; expect "the task after Новая игра" "$(word КОЛБА)"

# The dictionary window: КОЛ, ЛОБ, БАК.
focus '^Словарь push button'
press space; expect "the dictionary window" 'Словарь.*dialog|dialog.*Словарь'
focus '([Tt]able|[Ll]ist) with 3 (rows|items)'
rows КОЛ ЛОБ 3 "dictionary row"
# The add-word dialog, whose form is built as it first opens: its title.
focus '^Добавить push button'
press space; expect "the add-word dialog" 'Добавление.*dialog|dialog.*Добавление'
press Escape; expect "the dictionary window again after the add-word dialog" 'Словарь|Добавить'
press Escape
sr_wait "$bound" heard '^Kalmor|push button' || fail "closing the dictionary window was not spoken"
step "stop the game"
kill "$SR_GAME"; wait "$SR_GAME" 2>/dev/null

# ---- the shipped dictionary: the window is spoken and Orca still answers.
big=$work/big
mkdir -p "$big"
cp "$src"/data/words.txt "$src"/data/tasks.txt "$src"/data/music*.mid "$big/"
sr_mark
step "start the game with the shipped dictionary ($(wc -l <"$big/words.txt") words)"
sr_game "$exe" "$big" ${KALMOR_MIDI_MODULE:+KALMOR_MIDI_MODULE=$KALMOR_MIDI_MODULE}
sr_wait 60 heard '^Kalmor' || fail "the game window was not spoken within 60 s"
focus '^Словарь push button'
press space; expect "the dictionary window with the shipped dictionary" 'Словарь.*dialog|dialog.*Словарь'
press Tab
sr_wait "$bound" said_anything || fail "Orca did not answer the next key in the dictionary window"
press Escape
sr_wait "$bound" heard '^Kalmor|push button' || fail "Orca did not answer closing the dictionary window"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "ok: a whole game spoken by Orca"
