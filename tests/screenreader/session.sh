# A private desktop with a screen reader, for hearing the game and for the
# screen-reader test. Source it, then:
#   sr_start DIR          Xvfb, openbox, a session bus, the accessibility
#                         bus, PulseAudio with a null sink, speech-dispatcher
#                         and Orca, all with their state and sockets in DIR
#                         (SR_ORCA=0: all but Orca)
#   sr_game EXE PLAYDIR   starts the game there with the accessibility bridge on
#   sr_key KEY...         presses keys (xdotool names) in the X server
#   sr_mark / sr_said_since / sr_wait_said REGEX SECONDS
#   sr_stop               stops every process started, by its PID
# Orca's speech is appended to DIR/speech.log, one utterance per line as
# "seconds<TAB>kind<TAB>text"; kind is "speak", "key" or "char".
# SR_SPEECH_OUTPUT=real sends speech to the user's own sound server instead
# of the null sink (for people who want to hear it).

# The user's own sound server, found before the private runtime folder hides it.
sr_user_pulse=${PULSE_SERVER:-unix:${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/pulse/native}

sr_here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
sr_tools="Xvfb openbox dbus-daemon xdotool pulseaudio speech-dispatcher orca"
sr_missing() {
  local t
  for t in $sr_tools; do command -v "$t" >/dev/null || { echo "$t"; return 0; }; done
  [ -x /usr/libexec/at-spi-bus-launcher ] || { echo at-spi2-core; return 0; }
  [ -x /usr/lib/speech-dispatcher-modules/sd_espeak-ng ] || { echo speech-dispatcher-espeak-ng; return 0; }
  # Orca runs on Debian's own Python, whatever python3 the PATH finds.
  /usr/bin/python3 -c 'import gi, pyatspi, speechd; gi.require_version("Atspi", "2.0"); gi.require_version("Gtk", "3.0"); from gi.repository import Atspi, Gtk' 2>/dev/null \
    || { echo "python3-gi, python3-pyatspi, gir1.2-atspi-2.0 or gir1.2-gtk-3.0"; return 0; }
  return 1
}

# Processes started, one PID:START a line (START as sr_tree gives it), in
# DIR/pids; each PID also in DIR/NAME.pid.
sr_launch_log() {  # name command...: runs it in the background, output in DIR/NAME.log
  local name=$1; shift
  "$@" >>"$SR_DIR/$name.log" 2>&1 </dev/null &
  echo "$!:$(sr_started $!)" >>"$SR_DIR/pids"
  echo $! >"$SR_DIR/$name.pid"
}
sr_alive() { kill -0 "$(cat "$SR_DIR/$1.pid" 2>/dev/null)" 2>/dev/null; }

sr_wait() {  # seconds command...
  local until=$((SECONDS + $1)); shift
  while ! "$@"; do [ $SECONDS -lt $until ] || return 1; sleep 0.2; done
}

sr_fail() { echo "sr: $*" >&2; return 1; }

sr_env() {
  export HOME=$SR_DIR/home XDG_CONFIG_HOME=$SR_DIR/home/.config XDG_DATA_HOME=$SR_DIR/home/.local/share
  export XDG_CACHE_HOME=$SR_DIR/home/.cache XDG_RUNTIME_DIR=$SR_DIR/run
  export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=0 LC_ALL=C.UTF-8 LANG=C.UTF-8
  [ -s "$SR_DIR/display" ] && export DISPLAY=:$(head -n1 "$SR_DIR/display")
  [ -s "$SR_DIR/bus" ] && export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$SR_DIR/bus")
  export SPEECHD_ADDRESS=unix_socket:$SR_DIR/speechd.sock
  if [ "${SR_SPEECH_OUTPUT:-null}" = null ]; then
    export PULSE_SERVER=unix:$SR_DIR/pulse.sock PULSE_CLIENTCONFIG=$SR_DIR/pulse-client.conf
  else
    export PULSE_SERVER=$sr_user_pulse
  fi
  unset SESSION_MANAGER DESKTOP_STARTUP_ID
  return 0
}

sr_owned() { dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'; }

sr_start() {
  ulimit -c 0  # Orca may crash as it ends; no core files from it
  SR_DIR=$(realpath -m "$1")
  mkdir -p "$SR_DIR/home/.local/share/orca" "$SR_DIR/home/.config" "$SR_DIR/run" "$SR_DIR/speechd/modules"
  chmod 700 "$SR_DIR/run"
  : >"$SR_DIR/pids"
  : >"$SR_DIR/speech.log"
  sr_env

  # X server: it picks a free display itself and writes its number.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$SR_DIR/display" >>"$SR_DIR/xvfb.log" 2>&1 &
  echo "$!:$(sr_started $!)" >>"$SR_DIR/pids"
  sr_wait 30 test -s "$SR_DIR/display" || { sr_fail "Xvfb did not start"; return 1; }
  sr_env

  # The session bus: its socket in DIR, nothing activated from the system's
  # service files.
  cat >"$SR_DIR/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$SR_DIR/run</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$SR_DIR/session.conf" --nofork --nopidfile --print-address=3 3>"$SR_DIR/bus" >>"$SR_DIR/dbus.log" 2>&1 &
  echo "$!:$(sr_started $!)" >>"$SR_DIR/pids"
  sr_wait 30 test -s "$SR_DIR/bus" || { sr_fail "the session bus did not start"; return 1; }
  sr_env

  # The accessibility bus; its own bus daemon and the registry are its children.
  sr_launch_log a11y /usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 --screen-reader=1
  sr_wait 30 sr_owned org.a11y.Bus || { sr_fail "the accessibility bus did not start"; return 1; }

  sr_launch_log openbox openbox --sm-disable

  # Sound: a null sink, so speech plays at its own pace without a sound card.
  if [ "${SR_SPEECH_OUTPUT:-null}" = null ]; then
    echo "autospawn = no" >"$SR_DIR/pulse-client.conf"
    sr_launch_log pulse pulseaudio --system=no --daemonize=no --exit-idle-time=-1 -n --disallow-exit \
      --use-pid-file=no --realtime=no --high-priority=no --log-target=stderr \
      "--load=module-null-sink sink_name=sr_null" \
      "--load=module-native-protocol-unix auth-anonymous=1 socket=$SR_DIR/pulse.sock"
    sr_wait 30 test -S "$SR_DIR/pulse.sock" || { sr_fail "PulseAudio did not start"; return 1; }
  fi

  # Speech: espeak-ng on PulseAudio, its socket in DIR.
  cp /etc/speech-dispatcher/modules/espeak-ng.conf "$SR_DIR/speechd/modules/"
  cat >"$SR_DIR/speechd/speechd.conf" <<CONF
LogLevel 3
LogDir "$SR_DIR/speechd-log"
DefaultVolume 100
AudioOutputMethod "pulse"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
DefaultLanguage "ru"
CONF
  mkdir -p "$SR_DIR/speechd-log"
  sr_launch_log speechd speech-dispatcher -s -t 0 -c unix_socket -S "$SR_DIR/speechd.sock" -C "$SR_DIR/speechd"
  sr_wait 30 test -S "$SR_DIR/speechd.sock" || { sr_fail "speech-dispatcher did not start"; return 1; }

  # SR_ORCA=0: the desktop and the buses without the screen reader.
  [ "${SR_ORCA:-1}" = 0 ] && return 0

  # Orca, with speech on and every utterance appended to speech.log.
  cat >"$SR_DIR/home/.local/share/orca/orca-customizations.py" <<PY
import time
import orca.settings
import orca.speech as _speech

orca.settings.enableSpeech = True
orca.settings.speechServerFactory = "orca.speechdispatcherfactory"
orca.settings.onlySpeakDisplayedText = False
# A list item is spoken with its place ("2 of 5").
orca.settings.enablePositionSpeaking = True

_log = open("$SR_DIR/speech.log", "a", encoding="utf-8", buffering=1)

def _write(kind, text):
    _log.write("%.3f\t%s\t%s\n" % (time.time(), kind, str(text).replace("\n", " ")))

_speak = _speech._speak
def _logged_speak(text, acss, interrupt):
    _write("speak", text)
    return _speak(text, acss, interrupt)
_speech._speak = _logged_speak

_key = _speech.speakKeyEvent
def _logged_key(event, acss=None):
    _write("key", event.getKeyName())
    return _key(event, acss)
_speech.speakKeyEvent = _logged_key

_char = _speech.speakCharacter
def _logged_char(character, acss=None):
    _write("char", character)
    return _char(character, acss)
_speech.speakCharacter = _logged_char
PY
  local debug=()
  [ -n "${SR_ORCA_DEBUG:-}" ] && debug=(--debug-file "$SR_DIR/orca-debug.out")
  sr_launch_log orca /usr/bin/python3 "$sr_here/orca-session.py" "${debug[@]}"
  # Orca speaks its welcome once it is up.
  sr_wait 60 grep -q . "$SR_DIR/speech.log" || { sr_fail "Orca said nothing within 60 s"; return 1; }
  return 0
}

sr_game() {  # exe playdir [env assignments...]
  local exe=$1 play=$2; shift 2
  (cd "$play" && exec env QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$@" "$exe") \
    >>"$SR_DIR/game.log" 2>&1 </dev/null &
  SR_GAME=$!
  echo "$SR_GAME:$(sr_started "$SR_GAME")" >>"$SR_DIR/pids"
  echo "$SR_GAME" >"$SR_DIR/game.pid"
}

sr_key() { xdotool key --delay 150 "$@"; }

# Speech since the last mark.
sr_mark() { SR_MARK=$(wc -l <"$SR_DIR/speech.log"); echo "$SR_MARK" >"$SR_DIR/mark"; }
sr_said_since() { tail -n +$(( ${SR_MARK:-$(cat "$SR_DIR/mark" 2>/dev/null || echo 0)} + 1 )) "$SR_DIR/speech.log"; }
sr_heard() { sr_said_since | cut -f3- | grep -qE -- "$1"; }
sr_wait_said() {  # extended-regex seconds
  sr_wait "$2" sr_heard "$1"
}

# Every process started and everything they started in turn, as PID:START
# (START the process's start time in clock ticks), so that a PID the kernel
# has since given to another process is never signalled: the tests run
# beside others that start and end processes all the time.
# The start time is the 22nd field of /proc/PID/stat, counted after the
# command name, which may hold spaces and ends at the last ')'.
sr_started() { sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | awk '{print $20}'; }
sr_tree() {
  local p c
  for p in "$@"; do
    echo "$p:$(sr_started "$p")"
    for c in $(ps -o pid= --ppid "$p" 2>/dev/null); do sr_tree "$c"; done
  done
}
# Sends the signal to each PID:START of the list that is still that
# process; true when it reached one.
sr_signal() {
  local signal=$1 entry sent=1
  shift
  for entry in "$@"; do
    [ -n "${entry#*:}" ] && [ "$(sr_started "${entry%%:*}")" = "${entry#*:}" ] || continue
    kill "-$signal" "${entry%%:*}" 2>/dev/null && sent=0
  done
  return $sent
}
sr_stop() {
  [ -n "${SR_DIR:-}" ] && [ -f "$SR_DIR/pids" ] || return 0
  local top group n
  # Last started first, so that no one sees the buses or the X server go
  # away under it; each with whatever it started itself.
  for top in $(tac "$SR_DIR/pids"); do
    # One that has ended left nothing of its own to stop.
    [ "$(sr_started "${top%%:*}")" = "${top#*:}" ] || continue
    top=${top%%:*}
    group=$(sr_tree "$top")
    sr_signal TERM $group
    for n in $(seq 50); do
      sr_signal 0 $group || break
      sleep 0.1
    done
    sr_signal KILL $group
    wait "$top" 2>/dev/null
  done
  : >"$SR_DIR/pids"
  return 0
}
