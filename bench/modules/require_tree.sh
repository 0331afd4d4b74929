#!/bin/sh
# Requiring a tree of 1,000 small CommonJS modules, and start-up of a
# "hello" program, on the runtime against the engine's own shell running the
# same code bundled into one file (each module a function in a table), paired
# run by run.
# Usage: bench/modules/require_tree.sh [path/to/vorn] [runs]
set -eu
VORN=${1:-out/vorn}
RUNS=${2:-20}
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
COUNT=1000
PAIRED="$(dirname "$0")/../tools/paired.py"

# Ten directories of a hundred modules; each module requires the one before
# it in its directory, and the entry requires the last of each directory.
sh "$(dirname "$0")/../startup/make_tree.sh" "$DIR"

# The same program for the shell: one file, a module table and a tiny
# require of its own.
{
  printf 'const table = {};\nconst cache = {};\n'
  printf 'function req(id) { if (!(id in cache)) { const m = { exports: {} }; cache[id] = m; table[id](m.exports, m); } return cache[id].exports; }\n'
  i=0
  while [ $i -lt $COUNT ]; do
    d=$((i / 100)); n=$((i % 100))
    if [ $n -eq 0 ]; then
      printf "table['d%d/m%d'] = function (exports) { exports.value = %d; };\n" "$d" "$n" "$i"
    else
      printf "table['d%d/m%d'] = function (exports) { const prev = req('d%d/m%d'); exports.value = prev.value + %d; };\n" \
        "$d" "$n" "$d" $((n - 1)) "$i"
    fi
    i=$((i + 1))
  done
  printf 'let sum = 0;\n'
  d=0
  while [ $d -lt 10 ]; do
    printf "sum += req('d%d/m99').value;\n" "$d"
    d=$((d + 1))
  done
  printf 'print(sum);\n'
} > "$DIR/bundle.js"

printf "console.log('hello');\n" > "$DIR/hello.js"
printf "print('hello');\n" > "$DIR/hello-shell.js"

echo "== require of $COUNT modules: vorn (A) against js102 on the bundle (B)"
python3 "$PAIRED" --runs "$RUNS" --warmup 2 \
  --a "$VORN $DIR/tree/main.js" --b "js102 $DIR/bundle.js"
echo "== hello: vorn (A) against js102 (B)"
python3 "$PAIRED" --runs "$RUNS" --warmup 2 \
  --a "$VORN $DIR/hello.js" --b "js102 $DIR/hello-shell.js"
