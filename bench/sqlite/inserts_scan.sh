#!/bin/sh
# 1,000,000 inserts in one transaction, then a full scan of the table:
# vorn:sqlite with one prepared statement against the sqlite3 tool running
# the same SQL text, paired run by run. The ratios are vorn's times over
# the tool's.
# Usage: bench/sqlite/inserts_scan.sh [path/to/vorn] [runs]
set -eu
VORN=${1:-out/vorn}
RUNS=${2:-5}
COUNT=1000000
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
PAIRED="$(dirname "$0")/../tools/paired.py"

# The same statements for both sides, made here rather than kept.
python3 - "$DIR" "$COUNT" <<'PY'
import sys
directory, count = sys.argv[1], int(sys.argv[2])
with open(f"{directory}/insert.sql", "w") as f:
    f.write("PRAGMA journal_mode = WAL;\n")
    f.write("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, score REAL);\n")
    f.write("BEGIN;\n")
    for i in range(count):
        f.write(f"INSERT INTO t (name, score) VALUES ('name-{i}', {i * 0.5});\n")
    f.write("COMMIT;\n")
with open(f"{directory}/scan.sql", "w") as f:
    f.write("SELECT id, name, score FROM t;\n")
PY

cat > "$DIR/insert.js" <<JS
const { DatabaseSync } = require('vorn:sqlite');
const fs = require('fs');
fs.rmSync('$DIR/vorn.db', { force: true });
const db = new DatabaseSync('$DIR/vorn.db');
db.exec('PRAGMA journal_mode = WAL');
db.exec('CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, score REAL)');
const insert = db.prepare('INSERT INTO t (name, score) VALUES (?, ?)');
db.exec('BEGIN');
for (let i = 0; i < $COUNT; i++) insert.run('name-' + i, i * 0.5);
db.exec('COMMIT');
db.close();
JS
cat > "$DIR/scan.js" <<JS
const { DatabaseSync } = require('vorn:sqlite');
const db = new DatabaseSync('$DIR/vorn.db', { readOnly: true });
let n = 0;
for (const row of db.prepare('SELECT id, name, score FROM t').iterate()) n += row.id > 0;
if (n !== $COUNT) process.exit(1);
db.close();
JS
cat > "$DIR/insert.sh" <<SH
rm -f $DIR/tool.db $DIR/tool.db-wal $DIR/tool.db-shm
sqlite3 $DIR/tool.db < $DIR/insert.sql > /dev/null
SH

# The scan reads the database the insert run left behind.
"$VORN" "$DIR/insert.js"
sh "$DIR/insert.sh"

echo "== $COUNT inserts in one transaction: vorn vs sqlite3"
python3 "$PAIRED" --runs "$RUNS" --warmup 1 --a "$VORN $DIR/insert.js" --b "/bin/sh $DIR/insert.sh"
echo "== full scan of $COUNT rows: vorn vs sqlite3"
python3 "$PAIRED" --runs "$RUNS" --warmup 1 --a "$VORN $DIR/scan.js" \
  --b "sqlite3 -readonly $DIR/tool.db '.read $DIR/scan.sql'"
