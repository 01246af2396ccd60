#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo pass their validators with
# nothing to say: warnings fail too.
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
exit $status
