#!/bin/sh
# Start-up from a snapshot against a plain start, paired run by run. The
# snapshot's entry builds a lookup table and names the main function; the
# plain script builds the same table and does the same work. Since the
# engine keeps no heap image, a snapshot start reruns the entry: the ratio
# shows what reading and checking the blob and rerunning cost on top.
# Usage: bench/snapshot/start.sh [path/to/vorn] [runs]
set -eu
VORN=$(realpath "${1:-out/vorn}")
RUNS=${2:-30}
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
cat > "$DIR/table.js" <<'JS'
const table = new Map();
for (let i = 0; i < 10000; i++) table.set(`key${i}`, i * i);
JS
{ cat "$DIR/table.js"; echo \
  "require('v8').startupSnapshot.setDeserializeMainFunction(() => table.get('key9'));"
} > "$DIR/entry.js"
{ cat "$DIR/table.js"; echo "table.get('key9');"; } > "$DIR/plain.js"
(cd "$DIR" && "$VORN" --snapshot-blob snap.blob --build-snapshot entry.js)
exec python3 "$(dirname "$0")/../tools/paired.py" --runs "$RUNS" \
  --a "$VORN --snapshot-blob $DIR/snap.blob" --b "$VORN $DIR/plain.js"
