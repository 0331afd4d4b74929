#!/bin/sh
# `vorn --test` over 200 generated small test files (one child process per
# file, run a few at a time), paired run by run against a shell loop that
# runs every file on its own, one after another. Then start-up of the
# interactive shell (`-i` reading ".exit") against a plain `-e 0` start.
# Usage: bench/test_runner/run_tests.sh [path/to/vorn] [runs]
set -eu
VORN=$(realpath "${1:-out/vorn}")
RUNS=${2:-5}
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
PAIRED="$(realpath "$(dirname "$0")/../tools/paired.py")"

mkdir -p "$DIR/project/test"
i=0
while [ $i -lt 200 ]; do
  cat > "$DIR/project/test/t$i.test.js" <<JS
const { test, describe, it } = require('vorn:test');
const assert = require('assert');
describe('file $i', () => {
  it('adds', () => assert.strictEqual($i + 1, $((i + 1))));
  it('awaits', async () => { await new Promise((r) => setImmediate(r)); });
});
test('deep equal $i', () => assert.deepStrictEqual({ n: [$i] }, { n: [$i] }));
JS
  i=$((i + 1))
done
cat > "$DIR/loop.sh" <<SH
#!/bin/sh
for f in "$DIR"/project/test/*.test.js; do "$VORN" "\$f" > /dev/null || exit 1; done
SH
chmod +x "$DIR/loop.sh"

cd "$DIR/project"
echo "== vorn --test (A) against a sequential loop over the files (B), 200 files"
python3 "$PAIRED" --runs "$RUNS" --warmup 1 --a "$VORN --test --test-reporter=dot" --b "$DIR/loop.sh"

printf '.exit\n' > "$DIR/exit.txt"
cat > "$DIR/repl.sh" <<SH
#!/bin/sh
exec "$VORN" -i < "$DIR/exit.txt"
SH
chmod +x "$DIR/repl.sh"
echo "== REPL start-up: vorn -i reading .exit (A) against vorn -e 0 (B)"
python3 "$PAIRED" --runs 20 --warmup 2 --a "$DIR/repl.sh" --b "$VORN -e 0"
