#!/bin/sh
# Reading back a whole table of three columns (integer, text, real) with
# vorn:sqlite's all() and iterate(), against Python's sqlite3 fetchall() on
# the same SQLite library and the same database file. Each side times only
# its read, in-process; the sides take turns, RUNS times per table size, and
# the medians are printed with vorn's ratios to Python (reads per second:
# above 1 is faster than Python).
# Usage: bench/sqlite/read_back.sh [path/to/vorn] [runs] [rows...]
set -eu
VORN=${1:-out/vorn}
RUNS=${2:-5}
shift 2 2>/dev/null || shift $#
SIZES=${*:-100000 1000000}
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT

cat > "$DIR/read.js" <<'JS'
const { DatabaseSync } = require('vorn:sqlite');
const [file, mode] = process.argv.slice(2);
const db = new DatabaseSync(file, { readOnly: true });
const statement = db.prepare('SELECT id, name, score FROM t');
const start = process.hrtime.bigint();
let rows = 0;
if (mode === 'all') {
  rows = statement.all().length;
} else {
  for (const row of statement.iterate()) rows += row.id > 0;
}
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
console.log(rows, seconds);
JS
cat > "$DIR/read.py" <<'PY'
import sqlite3, sys, time
db = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True)
start = time.perf_counter()
rows = len(db.execute("SELECT id, name, score FROM t").fetchall())
print(rows, time.perf_counter() - start)
PY

for n in $SIZES; do
  python3 - "$DIR/t$n.db" "$n" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, score REAL)")
db.executemany("INSERT INTO t (name, score) VALUES (?, ?)",
               ((f"name-{i}", i * 0.5) for i in range(int(sys.argv[2]))))
db.commit()
PY
  : > "$DIR/all"; : > "$DIR/iterate"; : > "$DIR/python"
  i=0
  while [ $i -lt "$RUNS" ]; do
    "$VORN" "$DIR/read.js" "$DIR/t$n.db" all >> "$DIR/all"
    python3 "$DIR/read.py" "$DIR/t$n.db" >> "$DIR/python"
    "$VORN" "$DIR/read.js" "$DIR/t$n.db" iterate >> "$DIR/iterate"
    i=$((i + 1))
  done
  python3 - "$n" "$DIR/all" "$DIR/iterate" "$DIR/python" <<'PY'
import statistics, sys
n = int(sys.argv[1])
def median(path):
    lines = [l.split() for l in open(path)]
    assert all(int(rows) == n for rows, _ in lines), path
    return statistics.median(float(s) for _, s in lines)
a, it, py = (median(p) for p in sys.argv[2:5])
print(f"{n:>9} rows: all() {a * 1e6 / n:.3f} us/row ({py / a:.2f} of Python's speed), "
      f"iterate() {it * 1e6 / n:.3f} us/row ({py / it:.2f}), "
      f"Python fetchall() {py * 1e6 / n:.3f} us/row")
PY
done
