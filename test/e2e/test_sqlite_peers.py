"""SQLite databases against the sqlite3 command-line tool both ways, and
the permission model over every road to a database file: opening,
creating, ATTACH, VACUUM INTO, backup destinations and file: URIs."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from vorn_e2e import PermissionProbe, run

SQLITE3 = shutil.which('sqlite3')

WRITE = r"""
const { DatabaseSync } = require('vorn:sqlite');
const db = new DatabaseSync(process.argv[2]);
db.exec('CREATE TABLE t(i INTEGER, r REAL, s TEXT, b BLOB, n)');
db.prepare('INSERT INTO t VALUES (?, ?, ?, ?, ?)').run(
  2n ** 62n, 1.25, 'héllo', new Uint8Array([0xde, 0xad]), null);
db.close();
"""

READ = r"""
const { DatabaseSync } = require('vorn:sqlite');
const db = new DatabaseSync(process.argv[2], { readOnly: true, readBigInts: true });
const row = db.prepare('SELECT * FROM t').get();
console.log(JSON.stringify({ i: String(row.i), r: row.r, s: row.s,
  b: Buffer.from(row.b).toString('hex'), n: row.n }));
db.close();
"""

PROBE = r"""
const { DatabaseSync, backup } = require('vorn:sqlite');
const [root] = process.argv.slice(2);
const p = (...parts) => require('path').join(root, ...parts);
const { pathToFileURL } = require('url');
const probes = {
  openAllowed: () => new DatabaseSync(p('rw', 'a.db')).close(),
  openReadOnlyDir: () => new DatabaseSync(p('ro', 'r.db')).close(),
  openReadOnlyFlag: () => new DatabaseSync(p('ro', 'r.db'), { readOnly: true }).close(),
  openReadOnlyUri: () => new DatabaseSync(pathToFileURL(p('ro', 'r.db')) + '?mode=ro').close(),
  openSecret: () => new DatabaseSync(p('secret', 's.db'), { readOnly: true }).close(),
  openSecretUri: () => new DatabaseSync(new URL(pathToFileURL(p('secret', 's.db')))).close(),
  uriVfs: () => new DatabaseSync(pathToFileURL(p('rw', 'v.db')) + '?vfs=unix-none').close(),
  memory: () => new DatabaseSync(':memory:').close(),
  attachSecret: () => {
    const db = new DatabaseSync(':memory:');
    try { db.exec(`ATTACH '${p('secret', 's.db')}' AS s`); } finally { db.close(); }
  },
  attachParameter: () => {
    const db = new DatabaseSync(':memory:');
    try { db.prepare('ATTACH ? AS s').run(p('rw', 'a.db')); } finally { db.close(); }
  },
  attachAllowed: () => {
    const db = new DatabaseSync(':memory:');
    try { db.exec(`ATTACH '${p('rw', 'a.db')}' AS s`); } finally { db.close(); }
  },
  vacuumIntoSecret: () => {
    const db = new DatabaseSync(':memory:');
    try { db.exec(`VACUUM INTO '${p('secret', 'v.db')}'`); } finally { db.close(); }
  },
  vacuumIntoAllowed: () => {
    const db = new DatabaseSync(':memory:');
    try { db.exec(`VACUUM INTO '${p('rw', 'v.db')}'`); } finally { db.close(); }
  },
  backupSecret: async () => {
    const db = new DatabaseSync(':memory:');
    try { await backup(db, p('secret', 'b.db')); } finally { db.close(); }
  },
  backupAllowed: async () => {
    const db = new DatabaseSync(':memory:');
    try { await backup(db, p('rw', 'b.db')); } finally { db.close(); }
  },
  extension: () => new DatabaseSync(':memory:', { allowExtension: true }),
};
(async () => {
  for (const [name, fn] of Object.entries(probes)) {
    let line;
    try {
      await fn();
      line = { name, result: 'ok' };
    } catch (e) {
      line = { name, code: e.code, permission: e.permission, resource: e.resource };
    }
    console.log(JSON.stringify(line));
  }
})();
"""


class CommandLinePeer(unittest.TestCase):
    def setUp(self):
        if SQLITE3 is None:
            self.skipTest('sqlite3 is not installed')
        self.tmp = tempfile.TemporaryDirectory()
        self.db = os.path.join(self.tmp.name, 'peer.db')

    def tearDown(self):
        self.tmp.cleanup()

    def script(self, text):
        path = os.path.join(self.tmp.name, 'script.js')
        with open(path, 'w') as f:
            f.write(text)
        return path

    def test_tool_reads_what_vorn_wrote(self):
        proc = run(self.script(WRITE), self.db)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode())
        out = subprocess.run(
            [SQLITE3, '-batch', self.db,
             "SELECT i, r, s, hex(b), n IS NULL, typeof(i), typeof(r) FROM t"],
            capture_output=True, check=True, timeout=60).stdout.decode()
        self.assertEqual(out, '4611686018427387904|1.25|héllo|DEAD|1|integer|real\n')

    def test_vorn_reads_what_the_tool_wrote(self):
        subprocess.run(
            [SQLITE3, '-batch', self.db,
             "CREATE TABLE t(i, r, s, b, n); INSERT INTO t VALUES "
             "(4611686018427387904, 1.25, 'héllo', x'dead', NULL);"],
            capture_output=True, check=True, timeout=60)
        proc = run(self.script(READ), self.db)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode())
        self.assertEqual(json.loads(proc.stdout), {
            'i': '4611686018427387904', 'r': 1.25, 's': 'héllo', 'b': 'dead', 'n': None})


class Permissions(PermissionProbe, unittest.TestCase):
    PROBE = PROBE

    def setUp(self):
        super().setUp()
        for d in ('rw', 'ro', 'secret'):
            os.mkdir(os.path.join(self.root, d))
        for path in (('ro', 'r.db'), ('secret', 's.db')):
            subprocess.run([SQLITE3 or 'true', os.path.join(self.root, *path),
                            'CREATE TABLE x(y)'], check=True, timeout=60)

    def test_grants_and_denials(self):
        if SQLITE3 is None:
            self.skipTest('sqlite3 is not installed')
        r = self.probe('--permission',
                       f'--allow-fs-read={self.root}/rw', f'--allow-fs-read={self.root}/ro',
                       f'--allow-fs-write={self.root}/rw')
        for name in ('openAllowed', 'openReadOnlyFlag', 'openReadOnlyUri', 'memory',
                     'attachAllowed', 'vacuumIntoAllowed', 'backupAllowed'):
            with self.subTest(name=name):
                self.assertEqual(r[name].get('result'), 'ok', r[name])
        # [probe, refused permission]
        for name, permission in (('openReadOnlyDir', 'FileSystemWrite'),
                                 ('openSecret', 'FileSystemRead'),
                                 ('openSecretUri', 'FileSystemRead'),
                                 ('uriVfs', 'FileSystemRead'),
                                 ('attachSecret', 'FileSystemRead'),
                                 ('attachParameter', 'FileSystemRead'),
                                 ('vacuumIntoSecret', 'FileSystemRead'),
                                 ('backupSecret', 'FileSystemRead')):
            with self.subTest(name=name):
                self.assertEqual(r[name].get('code'), 'ERR_ACCESS_DENIED', r[name])
                self.assertEqual(r[name]['permission'], permission)
        self.assertEqual(r['extension'].get('code'), 'ERR_LOAD_SQLITE_EXTENSION')
        self.assertFalse(os.path.exists(os.path.join(self.root, 'secret', 'v.db')))
        self.assertFalse(os.path.exists(os.path.join(self.root, 'secret', 'b.db')))

    def test_no_permission_model_allows_all(self):
        if SQLITE3 is None:
            self.skipTest('sqlite3 is not installed')
        r = self.probe()
        for name, line in r.items():
            if name in ('uriVfs', 'attachParameter', 'extension'):
                continue
            with self.subTest(name=name):
                self.assertEqual(line.get('result'), 'ok', line)


if __name__ == '__main__':
    unittest.main()
