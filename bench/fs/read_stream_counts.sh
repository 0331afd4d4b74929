#!/bin/sh
# Instructions per MiB read (callgrind, user space only) of fs.createReadStream
# in 64 KiB chunks, of the same stream piped into a write stream to /dev/null,
# of a readSync loop into one 64 KiB buffer and of cat, in
# one run: each reads a 128 MiB and a 64 MiB file of random bytes from the
# page cache, and the difference of the two counts over 64 MiB leaves
# start-up out. The kernel's copy out of the page cache is not counted
# (read_stream.py has the wall and CPU time of the same loops).
# Usage: bench/fs/read_stream_counts.sh [path/to/vorn]
set -eu
VORN=${1:-out/vorn}
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
head -c $((128 << 20)) /dev/urandom > "$DIR/128.bin"
head -c $((64 << 20)) "$DIR/128.bin" > "$DIR/64.bin"
cat > "$DIR/stream.js" <<'JS'
let n = 0;
require('fs').createReadStream(process.argv[2], { highWaterMark: 65536 })
  .on('data', (chunk) => { n += chunk.length; })
  .on('end', () => { if (n !== require('fs').statSync(process.argv[2]).size) process.exitCode = 9; });
JS
cat > "$DIR/pipe.js" <<'JS'
const fs = require('fs');
fs.createReadStream(process.argv[2], { highWaterMark: 65536 })
  .pipe(fs.createWriteStream('/dev/null'));
JS
cat > "$DIR/readsync.js" <<'JS'
const fs = require('fs');
const fd = fs.openSync(process.argv[2], 'r');
const buffer = Buffer.allocUnsafe(65536);
while (fs.readSync(fd, buffer, 0, 65536) > 0);
JS

count() {  # command... -> instructions
  valgrind --tool=callgrind --callgrind-out-file="$DIR/cg" "$@" > /dev/null 2>&1
  awk '$1 == "totals:" || $1 == "summary:" { n = $2 } END { print n }' "$DIR/cg"
}
per_mib() {  # label, command before the file...
  label=$1; shift
  big=$(count "$@" "$DIR/128.bin")
  small=$(count "$@" "$DIR/64.bin")
  awk -v l="$label" -v b="$big" -v s="$small" 'BEGIN { printf "%-28s %10.1f K instructions / MiB\n", l, (b - s) / 64 / 1000 }'
}
per_mib "vorn createReadStream 64K" "$VORN" "$DIR/stream.js"
per_mib "vorn pipe to /dev/null" "$VORN" "$DIR/pipe.js"
per_mib "vorn readSync 64K" "$VORN" "$DIR/readsync.js"
per_mib "cat" cat
