#!/bin/sh
# Starting 200 /bin/true children one after another: with spawn (each
# waited for through its 'exit' event) and with spawnSync, against a shell
# loop doing the same, paired run by run. The ratios are process times
# over the shell's.
# Usage: bench/child_process/spawn_true.sh [path/to/vorn] [runs]
set -eu
VORN=${1:-out/vorn}
RUNS=${2:-10}
COUNT=200
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
PAIRED="$(dirname "$0")/../tools/paired.py"

cat > "$DIR/spawn.js" <<JS
const { spawn } = require('child_process');
let left = $COUNT;
function next() {
  if (left-- === 0) return;
  spawn('/bin/true', [], { stdio: 'ignore' }).on('exit', (code) => {
    if (code !== 0) process.exit(1);
    next();
  });
}
next();
JS
cat > "$DIR/spawn_sync.js" <<JS
const { spawnSync } = require('child_process');
for (let i = 0; i < $COUNT; i++) {
  if (spawnSync('/bin/true', [], { stdio: 'ignore' }).status !== 0) process.exit(1);
}
JS
cat > "$DIR/loop.sh" <<SH
i=0
while [ \$i -lt $COUNT ]; do /bin/true; i=\$((i + 1)); done
SH

echo "== spawn x$COUNT vs shell loop"
python3 "$PAIRED" --runs "$RUNS" --a "$VORN $DIR/spawn.js" --b "/bin/sh $DIR/loop.sh"
echo "== spawnSync x$COUNT vs shell loop"
python3 "$PAIRED" --runs "$RUNS" --a "$VORN $DIR/spawn_sync.js" --b "/bin/sh $DIR/loop.sh"
