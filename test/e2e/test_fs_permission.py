"""The permission model seen from the fs module: --allow-fs-read and
--allow-fs-write grants and denials in every form, '..' and symbolic-link
escapes, and audit mode."""
import json
import os
import unittest

from vorn_e2e import VORN, PermissionProbe, run

# Prints one JSON line per probe: "ok" or the error's code and details.
PROBE = r"""
const fs = require('fs');
const fsp = require('fs/promises');
const [root] = process.argv.slice(2);
const p = (...parts) => require('path').join(root, ...parts);
const probes = {
  readAllowed: () => fs.readFileSync(p('allowed', 'a.txt'), 'utf8'),
  readSecret: () => fs.readFileSync(p('secret', 's.txt'), 'utf8'),
  readSecretBuffer: () => fs.readFileSync(p('secret', 's.txt')),
  readDotDot: () => fs.readFileSync(p('allowed', '..', 'secret', 's.txt'), 'utf8'),
  readViaLink: () => fs.readFileSync(p('allowed', 'escape', 's.txt'), 'utf8'),
  statSecret: () => fs.statSync(p('secret', 's.txt')).size,
  existsSecret: () => fs.existsSync(p('secret', 's.txt')),
  readdirSecret: () => fs.readdirSync(p('secret')),
  opendirSecret: () => fs.opendirSync(p('secret')).closeSync(),
  writeAllowed: () => fs.writeFileSync(p('writable', 'w.txt'), 'w'),
  writeReadOnly: () => fs.writeFileSync(p('allowed', 'w.txt'), 'w'),
  appendDotDot: () => fs.appendFileSync(p('writable', '..', 'allowed', 'w.txt'), 'w'),
  mkdirReadOnly: () => fs.mkdirSync(p('allowed', 'sub')),
  rmReadOnly: () => fs.rmSync(p('allowed', 'a.txt')),
  renameOut: () => fs.renameSync(p('writable', 'w.txt'), p('allowed', 'moved.txt')),
  copyIn: () => fs.copyFileSync(p('secret', 's.txt'), p('writable', 'copy.txt')),
  requireSecret: () => require(p('secret', 's.js')),
  requireSecretNoExt: () => require(p('secret', 's')),
  requireMissing: () => require(p('allowed', 'none.js')),
  nulByte: () => fs.readFileSync(p('allowed', 'a.txt') + '\0' + p('secret', 's.txt')),
  cbReadSecret: () => new Promise((resolve, reject) =>
    fs.readFile(p('secret', 's.txt'), (e, d) => (e ? reject(e) : resolve(String(d))))),
  promiseReadSecret: () => fsp.readFile(p('secret', 's.txt'), 'utf8'),
  promiseOpenWrite: async () => (await fsp.open(p('allowed', 'a.txt'), 'r+')).close(),
  permissionHas: () => JSON.stringify(process.permission && [
    process.permission.has('fs.read', p('allowed', 'a.txt')),
    process.permission.has('fs.read', p('secret', 's.txt')),
    process.permission.has('fs.write', p('writable', 'new.txt')),
    process.permission.has('fs.write', p('allowed', 'a.txt')),
    process.permission.has('child'),
    // The system follows the link before it applies '..': this is secret.
    process.permission.has('fs.read', p('allowed', 'escape') + '/../secret/s.txt'),
  ]),
};
(async () => {
  for (const [name, fn] of Object.entries(probes)) {
    let line;
    try {
      const value = await fn();
      line = { name, result: 'ok', value: typeof value === 'string' ? value : undefined };
    } catch (e) {
      line = { name, code: e.code, permission: e.permission, resource: e.resource };
    }
    console.log(JSON.stringify(line));
  }
})();
"""


class FsPermissions(PermissionProbe, unittest.TestCase):
    PROBE = PROBE

    def setUp(self):
        super().setUp()
        for d in ('allowed', 'secret', 'writable'):
            os.mkdir(os.path.join(self.root, d))
        with open(os.path.join(self.root, 'allowed', 'a.txt'), 'w') as f:
            f.write('public')
        with open(os.path.join(self.root, 'secret', 's.txt'), 'w') as f:
            f.write('secret')
        with open(os.path.join(self.root, 'secret', 's.js'), 'w') as f:
            f.write('module.exports = 1;')
        os.symlink(os.path.join(self.root, 'secret'), os.path.join(self.root, 'allowed', 'escape'))

    def test_grants_and_denials(self):
        r = self.probe('--permission',
                       f'--allow-fs-read={self.root}/allowed',
                       f'--allow-fs-write={self.root}/writable')
        secret = os.path.join(self.root, 'secret', 's.txt')
        self.assertEqual(r['readAllowed']['result'], 'ok')
        self.assertEqual(r['writeAllowed']['result'], 'ok')
        for name in ('readSecret', 'readSecretBuffer', 'statSecret', 'existsSecret',
                     'cbReadSecret', 'promiseReadSecret', 'copyIn'):
            with self.subTest(name=name):
                self.assertEqual(r[name].get('code'), 'ERR_ACCESS_DENIED', r[name])
                self.assertEqual(r[name]['permission'], 'FileSystemRead')
                self.assertEqual(r[name]['resource'], secret)
        # A rename needs read access to its source, which 'writable' lacks.
        for name in ('readdirSecret', 'opendirSecret', 'readDotDot', 'readViaLink', 'renameOut'):
            with self.subTest(name=name):
                self.assertEqual(r[name].get('code'), 'ERR_ACCESS_DENIED', r[name])
                self.assertEqual(r[name]['permission'], 'FileSystemRead')
        for name in ('writeReadOnly', 'appendDotDot', 'mkdirReadOnly', 'rmReadOnly',
                     'promiseOpenWrite'):
            with self.subTest(name=name):
                self.assertEqual(r[name].get('code'), 'ERR_ACCESS_DENIED', r[name])
                self.assertEqual(r[name]['permission'], 'FileSystemWrite')
        self.assertEqual(r['nulByte'].get('code'), 'ERR_INVALID_ARG_VALUE')
        # require() reports a denied file as denied, not as missing.
        for name in ('requireSecret', 'requireSecretNoExt'):
            with self.subTest(name=name):
                self.assertEqual(r[name].get('code'), 'ERR_ACCESS_DENIED', r[name])
                self.assertEqual(r[name]['permission'], 'FileSystemRead')
        self.assertEqual(r['requireSecret']['resource'], secret[:-4] + '.js')
        self.assertEqual(r['requireMissing'].get('code'), 'MODULE_NOT_FOUND')
        self.assertEqual(json.loads(r['permissionHas']['value']), [True, False, True, False, False, False])
        self.assertFalse(os.path.exists(os.path.join(self.root, 'allowed', 'w.txt')))
        self.assertFalse(os.path.exists(os.path.join(self.root, 'writable', 'copy.txt')))

    def test_a_grant_through_a_link_covers_the_link_path_only(self):
        os.makedirs(os.path.join(self.root, 'dir'))
        os.makedirs(os.path.join(self.root, 'outside'))
        with open(os.path.join(self.root, 'outside', 'a.txt'), 'w') as f:
            f.write('a')
        os.symlink('../outside', os.path.join(self.root, 'dir', 'linkdir'))
        script = ("const fs = require('fs');"
                  "for (const p of process.argv.slice(1)) {"
                  "  let r; try { r = fs.readFileSync(p, 'utf8'); } catch (e) { r = e.code; }"
                  "  console.log(p, r, process.permission.has('fs.read', p));"
                  "}")
        proc = run('--permission', '--allow-fs-read=dir/linkdir', '-e', script,
                   'dir/linkdir/a.txt', 'outside/a.txt', cwd=self.root)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode())
        self.assertEqual(proc.stdout.decode().splitlines(), [
            'dir/linkdir/a.txt a true',
            'outside/a.txt ERR_ACCESS_DENIED false'])

    def test_without_permission_everything_works(self):
        r = self.probe()
        for name in ('readAllowed', 'readSecret', 'readDotDot', 'readViaLink', 'writeReadOnly'):
            with self.subTest(name=name):
                self.assertEqual(r[name].get('result'), 'ok', r[name])

    def test_drop_takes_a_right_away(self):
        script = os.path.join(self.root, 'drop.js')
        with open(script, 'w') as f:
            f.write("const fs = require('fs');\n"
                    "const file = process.argv[2];\n"
                    "fs.readFileSync(file);\n"
                    "// A path below a granted directory cannot be dropped\n"
                    "// on its own; the directory itself can.\n"
                    "process.permission.drop('fs.read', file);\n"
                    "console.log(process.permission.has('fs.read', file));\n"
                    "process.permission.drop('fs.read', require('path').dirname(file));\n"
                    "console.log(process.permission.has('fs.read', file));\n"
                    "try { fs.readFileSync(file); } catch (e) { console.log(e.code); }\n")
        target = os.path.join(self.root, 'allowed', 'a.txt')
        proc = run('--permission', f'--allow-fs-read={self.root}/allowed', script, target)
        self.assertEqual(proc.stdout.decode().split(), ['true', 'false', 'ERR_ACCESS_DENIED'],
                         proc.stderr)

    def test_relative_paths_after_the_working_directory_is_removed(self):
        # Relative paths must not be checked against another directory than
        # the removed one the system resolves them from; here the
        # executable's directory, whose '../..' is granted too.
        wd = os.path.join(self.root, 'allowed', 'wd')
        os.mkdir(wd)
        script = os.path.join(self.root, 'gone.js')
        with open(script, 'w') as f:
            f.write("const fs = require('fs');\n"
                    "fs.rmdirSync(process.cwd());\n"
                    "for (const rel of ['../../secret/s.txt', '../a.txt']) {\n"
                    "  try { console.log(fs.readFileSync(rel, 'utf8')); }\n"
                    "  catch (e) { console.log(e.code); }\n"
                    "}\n"
                    "try { fs.writeFileSync('../../secret/w.txt', 'x'); }\n"
                    "catch (e) { console.log(e.code); }\n"
                    "// Dropping a place nobody can name any more fails openly\n"
                    "// rather than dropping some other place.\n"
                    "try { process.permission.drop('fs.read', '..'); console.log('dropped'); }\n"
                    "catch (e) { console.log(`${e.code}:${e.syscall}`); }\n")
        above_exec = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(VORN))))
        proc = run('--permission', f'--allow-fs-read={self.root}/allowed',
                   f'--allow-fs-read={above_exec}', f'--allow-fs-write={above_exec}',
                   f'--allow-fs-write={wd}',
                   script, cwd=wd)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode())
        self.assertEqual(proc.stdout.decode().split(),
                         ['ERR_ACCESS_DENIED', 'ERR_ACCESS_DENIED', 'ERR_ACCESS_DENIED',
                          'ENOENT:uv_cwd'])
        self.assertFalse(os.path.exists(os.path.join(self.root, 'secret', 'w.txt')))

    def test_audit_mode_lets_denied_reads_through(self):
        r = self.probe('--permission-audit', f'--allow-fs-read={self.root}/allowed')
        self.assertEqual(r['readSecret'].get('result'), 'ok', r['readSecret'])
        self.assertEqual(r['writeReadOnly'].get('result'), 'ok', r['writeReadOnly'])


if __name__ == '__main__':
    unittest.main()
