#!/bin/sh
# Loading a tree of 1,000 small ES modules (A) against the same tree as
# CommonJS modules (B), in the same run, paired run by run; then the ES
# module tree with the compile cache on (A) and off (B).
# Usage: bench/modules/import_tree.sh [path/to/vorn] [runs]
set -eu
VORN=${1:-out/vorn}
RUNS=${2:-20}
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
COUNT=1000
PAIRED="$(dirname "$0")/../tools/paired.py"

# Ten directories of a hundred modules; each module imports the one before
# it in its directory, and the entry imports the last of each directory.
i=0
while [ $i -lt $COUNT ]; do
  d=$((i / 100)); n=$((i % 100))
  mkdir -p "$DIR/esm/lib/d$d" "$DIR/cjs/lib/d$d"
  if [ $n -eq 0 ]; then
    printf 'export const value = %d;\n' "$i" > "$DIR/esm/lib/d$d/m$n.mjs"
    printf 'exports.value = %d;\n' "$i" > "$DIR/cjs/lib/d$d/m$n.js"
  else
    printf "import { value as prev } from './m%d.mjs';\nexport const value = prev + %d;\n" \
      $((n - 1)) "$i" > "$DIR/esm/lib/d$d/m$n.mjs"
    printf "const prev = require('./m%d.js');\nexports.value = prev.value + %d;\n" \
      $((n - 1)) "$i" > "$DIR/cjs/lib/d$d/m$n.js"
  fi
  i=$((i + 1))
done
{
  d=0
  while [ $d -lt 10 ]; do
    printf "import { value as v%d } from './lib/d%d/m99.mjs';\n" "$d" "$d"
    d=$((d + 1))
  done
  printf 'console.log(v0 + v1 + v2 + v3 + v4 + v5 + v6 + v7 + v8 + v9);\n'
} > "$DIR/esm/main.mjs"
{
  printf 'let sum = 0;\n'
  d=0
  while [ $d -lt 10 ]; do
    printf "sum += require('./lib/d%d/m99.js').value;\n" "$d"
    d=$((d + 1))
  done
  printf 'console.log(sum);\n'
} > "$DIR/cjs/main.js"

A=$("$VORN" "$DIR/esm/main.mjs")
B=$("$VORN" "$DIR/cjs/main.js")
[ "$A" = "$B" ] || { echo "trees disagree: $A vs $B" >&2; exit 1; }

echo "== $COUNT modules: ES modules (A) against CommonJS (B)"
python3 "$PAIRED" --runs "$RUNS" --warmup 2 \
  --a "$VORN $DIR/esm/main.mjs" --b "$VORN $DIR/cjs/main.js"

mkdir -p "$DIR/cache"
VORN_COMPILE_CACHE="$DIR/cache" "$VORN" "$DIR/esm/main.mjs" > /dev/null
echo "== $COUNT ES modules: compile cache on (A) against off (B)"
python3 "$PAIRED" --runs "$RUNS" --warmup 2 \
  --a "env VORN_COMPILE_CACHE=$DIR/cache $VORN $DIR/esm/main.mjs" \
  --b "env VORN_DISABLE_COMPILE_CACHE=1 $VORN $DIR/esm/main.mjs"
