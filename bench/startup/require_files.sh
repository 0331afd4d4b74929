#!/bin/sh
# Requiring a tree of 1,000 small CommonJS modules from files: the runtime's
# require() against the engine shell loading the same files through the
# minimal loader that make_tree.sh writes, paired run by run.
# Usage: bench/startup/require_files.sh [path/to/vorn] [runs]
set -eu
VORN=${1:-out/vorn}
RUNS=${2:-20}
HERE=$(dirname "$0")
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
sh "$HERE/make_tree.sh" "$DIR"
exec python3 "$HERE/../tools/paired.py" --runs "$RUNS" --warmup 2 \
  --a "$VORN $DIR/tree/main.js" --b "js102 $DIR/loader.js $DIR/tree/main.js"
