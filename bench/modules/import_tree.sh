#!/bin/sh
# Loading a tree of 1,000 small ES modules on the runtime (A) against the
# engine's own shell loading the same tree as modules itself (js102 -m, B);
# then against the same tree as CommonJS modules (B); then the ES module
# tree with the compile cache on (A) and off (B). Each pair in the same run,
# run by run.
# Usage: bench/modules/import_tree.sh [path/to/vorn] [runs]
set -eu
VORN=${1:-out/vorn}
RUNS=${2:-20}
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
COUNT=1000
PAIRED="$(dirname "$0")/../tools/paired.py"

sh "$(dirname "$0")/make_trees.sh" "$DIR"

A=$("$VORN" "$DIR/esm/main.mjs")
B=$("$VORN" "$DIR/tree/main.js")
[ "$A" = "$B" ] || { echo "trees disagree: $A vs $B" >&2; exit 1; }

S=$(js102 -m "$DIR/esm/main.mjs")
[ "$A" = "$S" ] || { echo "the shell disagrees: $A vs $S" >&2; exit 1; }

echo "== $COUNT ES modules: vorn (A) against js102 -m (B)"
python3 "$PAIRED" --runs "$RUNS" --warmup 2 \
  --a "$VORN $DIR/esm/main.mjs" --b "js102 -m $DIR/esm/main.mjs"

echo "== $COUNT modules: ES modules (A) against CommonJS (B)"
python3 "$PAIRED" --runs "$RUNS" --warmup 2 \
  --a "$VORN $DIR/esm/main.mjs" --b "$VORN $DIR/tree/main.js"

mkdir -p "$DIR/cache"
VORN_COMPILE_CACHE="$DIR/cache" "$VORN" "$DIR/esm/main.mjs" > /dev/null
echo "== $COUNT ES modules: compile cache on (A) against off (B)"
python3 "$PAIRED" --runs "$RUNS" --warmup 2 \
  --a "env VORN_COMPILE_CACHE=$DIR/cache $VORN $DIR/esm/main.mjs" \
  --b "env VORN_DISABLE_COMPILE_CACHE=1 $VORN $DIR/esm/main.mjs"
