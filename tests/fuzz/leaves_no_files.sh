#!/usr/bin/env bash
# Each named fuzz target, fed a few thousand inputs from its seeds, leaves nothing behind: it works in
# the folder TMPDIR names and empties it, and puts nothing elsewhere in /tmp. Each runs in a private
# mount namespace with a /tmp of its own, so what it leaves is seen and no other run is.
#   leaves_no_files.sh BIN_DIR SEED_DIR TARGET...
set -euo pipefail
bin=$(realpath "$1") seeds=$(realpath "$2")
shift 2
if ! unshare -rm true 2>/dev/null; then
  echo "leaves_no_files: no private mount namespace here" >&2
  exit 77
fi
status=0
for t in "$@"; do
  report=$(unshare -rm bash -c '
    set -e
    mount -t tmpfs -o size=512m zv-fuzz-tmp /tmp
    mkdir /tmp/own /tmp/new-inputs
    cd /tmp/new-inputs
    TMPDIR=/tmp/own "$1/$2" -runs=4000 -seed=1 -artifact_prefix=/tmp/new-inputs/ /tmp/new-inputs "$3/$2" >/tmp/new-inputs/log 2>&1 ||
      { tail -20 /tmp/new-inputs/log; echo "FAILED"; exit 0; }
    in_own=$(find /tmp/own -mindepth 1 | wc -l)
    elsewhere=$(find /tmp -mindepth 1 -maxdepth 1 ! -name own ! -name new-inputs)
    echo "in TMPDIR: $in_own; elsewhere in /tmp: ${elsewhere:-nothing}"
    find /tmp/own -mindepth 1 | head -5
  ' _ "$bin" "$t" "$seeds")
  if [ "$report" != "in TMPDIR: 0; elsewhere in /tmp: nothing" ]; then
    printf '%s: %s\n' "$t" "$report" >&2
    status=1
  fi
done
[ "$status" = 0 ] && echo "leaves_no_files: $# targets left nothing"
exit "$status"
