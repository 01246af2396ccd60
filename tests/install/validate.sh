#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo pass their validators with
# nothing to say (warnings fail too), and the machine-readable copyright
# file holds together: every licence a set of files names has its text, and
# every set matches files of the tree.
# Usage: validate.sh SOURCE_DIR
set -uo pipefail
src=$1
id=io.github.kalmor.Kalmor
status=0

out=$(desktop-file-validate "$src/resources/$id.desktop" 2>&1) || status=1
if [ "$status" != 0 ] || [ -n "$out" ]; then
  echo "desktop-file-validate $id.desktop:"; echo "$out"; status=1
fi
if ! out=$(appstreamcli validate --no-net --strict --no-color "$src/resources/$id.metainfo.xml" 2>&1); then
  echo "appstreamcli validate $id.metainfo.xml:"; echo "$out"; status=1
fi

copyright=$src/packaging/copyright
if [ "$(head -n1 "$copyright")" != "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]; then
  echo "packaging/copyright does not start with the Format line of the copyright format 1.0"; status=1
fi
# Paragraphs are split by blank lines; a License field followed by indented
# lines carries the licence's text.
problems=$(awk '
  function flush() {
    if (lic != "" && files) { n = split(lic, names, / or | and /); for (i = 1; i <= n; i++) used[names[i]] = 1 }
    if (lic != "" && text) defined[lic] = 1
    files = 0; lic = ""; text = 0; field = ""
  }
  /^$/ { flush(); next }
  /^[^ ]/ { field = $1; if (field == "Files:") files = 1; if (field == "License:") { lic = substr($0, 10) }; next }
  /^ / { if (field == "License:") text = 1 }
  END { flush(); for (n in used) if (!defined[n]) print "the licence \"" n "\" has no text" }
' "$copyright")
while read -r pattern; do
  [ -n "$(cd "$src" && find . -path "./$pattern" -print -quit)" ] || problems+=$'\n'"Files: $pattern matches no file"
done < <(sed -n '/^Files:/,/^[A-Z]/{s/^Files: *//;s/^ *//;/^[A-Z][a-z-]*:/d;p}' "$copyright" | tr ' ' '\n' | sed '/^$/d')
if [ -n "${problems//$'\n'/}" ]; then
  echo "packaging/copyright:"; echo "$problems" | sed '/^$/d'; status=1
fi
exit $status
