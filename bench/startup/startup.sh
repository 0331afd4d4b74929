#!/bin/sh
# Start-up to exit of the runtime on an empty script, against the engine's
# own shell on an empty file, paired run by run (median of the ratio).
# Usage: bench/startup/startup.sh [path/to/vorn] [runs]
set -eu
VORN=${1:-out/vorn}
RUNS=${2:-30}
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
: > "$DIR/empty.js"
exec python3 "$(dirname "$0")/../tools/paired.py" --runs "$RUNS" \
  --a "$VORN $DIR/empty.js" --b "js102 $DIR/empty.js"
