#!/bin/sh
# Instructions per module (callgrind totals, which do not move with the
# machine's load) for loading trees of 1,000 small modules in one process,
# against the engine's own shell in the same run:
#   require  the CommonJS tree on the runtime, against a minimal file loader
#            for the shell (bench/startup/make_tree.sh: read, wrap, run);
#   import   the same tree as ES modules on the runtime, against the shell
#            loading it as modules itself (js102 -m).
# Each figure is (tree - empty script) / COUNT (default 1,000); the ratio is
# runtime / shell.
# Usage: bench/modules/per_module.sh [path/to/vorn] [COUNT]
set -eu
VORN=${1:-out/vorn}
HERE=$(cd "$(dirname "$0")" && pwd)
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
COUNT=${2:-1000}

sh "$HERE/make_trees.sh" "$DIR" "$COUNT"
# The empty scripts print, as the tree entries do.
echo 'console.log(0);' > "$DIR/empty.js"
echo 'console.log(0);' > "$DIR/empty.mjs"

instructions() {  # command...
  valgrind --tool=callgrind --callgrind-out-file="$DIR/callgrind" "$@" > /dev/null 2>&1
  awk '$1 == "totals:" || $1 == "summary:" { n = $2 } END { print n }' "$DIR/callgrind"
}

vorn_empty=$(instructions "$VORN" "$DIR/empty.js")
vorn_empty_esm=$(instructions "$VORN" "$DIR/empty.mjs")
vorn_require=$(instructions "$VORN" "$DIR/tree/main.js")
vorn_import=$(instructions "$VORN" "$DIR/esm/main.mjs")
shell_empty=$(instructions js102 "$DIR/empty.js")
shell_empty_esm=$(instructions js102 -m "$DIR/empty.mjs")
shell_require=$(instructions js102 "$DIR/loader.js" "$DIR/tree/main.js")
shell_import=$(instructions js102 -m "$DIR/esm/main.mjs")

awk -v n=$COUNT \
  -v ve="$vorn_empty" -v vem="$vorn_empty_esm" -v vr="$vorn_require" -v vi="$vorn_import" \
  -v se="$shell_empty" -v sem="$shell_empty_esm" -v sr="$shell_require" -v si="$shell_import" '
  function row(label, v, s) {
    printf "%-8s %14.1f %14.1f %8.2f\n", label, v / n / 1000, s / n / 1000, v / s
  }
  BEGIN {
    printf "%-8s %14s %14s %8s\n", "", "vorn K/module", "js102 K/module", "ratio"
    row("require", vr - ve, sr - se)
    row("import", vi - vem, si - sem)
  }'
