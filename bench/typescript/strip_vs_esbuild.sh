#!/bin/sh
# A generated 1.5 MB TypeScript file run directly (A: the runtime strips
# its types) against the same file stripped by esbuild and run as
# JavaScript (B), paired run by run; then A with the compile cache holding
# the stripped text against B with its code cache.
# Usage: bench/typescript/strip_vs_esbuild.sh [path/to/vorn] [runs]
set -eu
VORN=${1:-out/vorn}
RUNS=${2:-20}
HERE=$(dirname "$0")
PAIRED="$HERE/../tools/paired.py"
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
command -v esbuild > /dev/null || { echo "esbuild is not installed" >&2; exit 1; }

python3 "$HERE/make_declarations.py" "$DIR/declarations.ts" 1500000
esbuild --loader=ts --log-level=error \
  --tsconfig-raw='{"compilerOptions":{"useDefineForClassFields":true}}' \
  < "$DIR/declarations.ts" > "$DIR/declarations.js"
A=$("$VORN" "$DIR/declarations.ts")
B=$("$VORN" "$DIR/declarations.js")
[ "$A" = "$B" ] || { echo "outputs disagree: $A vs $B" >&2; exit 1; }
echo "== $(wc -c < "$DIR/declarations.ts") bytes of TypeScript (A) against esbuild's" \
  "$(wc -c < "$DIR/declarations.js") bytes of JavaScript (B)"
python3 "$PAIRED" --runs "$RUNS" --warmup 2 \
  --a "$VORN $DIR/declarations.ts" --b "$VORN $DIR/declarations.js"

mkdir -p "$DIR/cache"
VORN_COMPILE_CACHE="$DIR/cache" "$VORN" "$DIR/declarations.ts" > /dev/null
VORN_COMPILE_CACHE="$DIR/cache" "$VORN" "$DIR/declarations.js" > /dev/null
echo "== the same, both with the compile cache filled"
VORN_COMPILE_CACHE="$DIR/cache" python3 "$PAIRED" --runs "$RUNS" --warmup 2 \
  --a "$VORN $DIR/declarations.ts" --b "$VORN $DIR/declarations.js"
