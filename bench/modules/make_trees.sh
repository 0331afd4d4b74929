#!/bin/sh
# Writes the 1,000-module trees of import_tree.sh and per_module.sh: DIR/esm
# (ES modules, entry main.mjs) and DIR/cjs (the same as CommonJS, entry
# main.js). Ten directories of a hundred modules; each module imports the
# one before it in its directory, and the entry imports the last of each
# directory and prints the sum.
# Usage: make_trees.sh DIR
set -eu
DIR=$1
COUNT=1000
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
