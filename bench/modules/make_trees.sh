#!/bin/sh
# Writes the module trees of import_tree.sh and per_module.sh (COUNT
# modules, default 1,000): DIR/esm (ES modules, entry main.mjs) and, through
# bench/startup/make_tree.sh, the same as CommonJS in DIR/tree (entry
# main.js) with the shell's loader. Directories of a hundred modules; each
# module imports the one before it in its directory, and the entry imports
# the last of each directory and prints the sum.
# Usage: make_trees.sh DIR [COUNT]
set -eu
DIR=$1
COUNT=${2:-1000}
sh "$(dirname "$0")/../startup/make_tree.sh" "$DIR" "$COUNT"
i=0
while [ $i -lt $COUNT ]; do
  d=$((i / 100)); n=$((i % 100))
  mkdir -p "$DIR/esm/lib/d$d"
  if [ $n -eq 0 ]; then
    printf 'export const value = %d;\n' "$i" > "$DIR/esm/lib/d$d/m$n.mjs"
  else
    printf "import { value as prev } from './m%d.mjs';\nexport const value = prev + %d;\n" \
      $((n - 1)) "$i" > "$DIR/esm/lib/d$d/m$n.mjs"
  fi
  i=$((i + 1))
done
{
  d=0
  sum=0
  while [ $d -lt $((COUNT / 100)) ]; do
    printf "import { value as v%d } from './lib/d%d/m99.mjs';\n" "$d" "$d"
    sum="$sum + v$d"
    d=$((d + 1))
  done
  printf 'console.log(%s);\n' "$sum"
} > "$DIR/esm/main.mjs"
