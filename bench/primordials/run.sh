#!/bin/sh
# Nanoseconds per call of built-in methods in the runtime's primordial form
# against the engine shell calling them through bound `call` (the former
# primordials) and as plain methods, in one run. Times; run on a quiet
# machine and compare within a run.
# Usage: bench/primordials/run.sh [path/to/vorn]
set -eu
VORN=${1:-out/vorn}
HERE=$(dirname "$0")
echo "vorn:"
"$VORN" --expose-internals --no-warnings "$HERE/calls.js"
echo "js102:"
js102 "$HERE/calls.js"
