"""Single-executable applications: --build-sea turns a copy of the runtime
into an executable that runs its embedded script; readelf checks the layout;
the application sees its arguments, assets and built-ins-only require;
damaged executables stop with a message."""
import json
import os
import shutil
import stat
import struct
import subprocess
import tempfile
import unittest

from vorn_e2e import VORN, ScratchDir, clean_env, run

SENTINEL = b'VORN_SEA' + b'_FUSE_' + b'fce680ab2cc467b6e072b8b5df1996b2'

APP = r"""
const sea = require('vorn:sea');
const raw = sea.getRawAsset('data');
const view = new Uint8Array(raw);
view[0] = 0x58;  // Writing through the raw view must not crash.
let relative;
try { require('./other.js'); } catch (e) { relative = e.code; }
let schemeless;
try { require('sea'); } catch (e) { schemeless = e.code; }
let missing;
try { sea.getAsset('nope'); } catch (e) { missing = [e.code, e.message]; }
console.log(JSON.stringify({
  argv: process.argv.slice(1),
  execArgv: process.execArgv,
  title: process.title,
  isMain: require.main === module,
  filename: __filename,
  dirname: __dirname,
  isSea: sea.isSea(),
  keys: sea.getAssetKeys().sort(),
  text: sea.getAsset('data', 'utf8'),
  rawFirst: new Uint8Array(sea.getRawAsset('data'))[0],
  copyLength: sea.getAsset('data').byteLength,
  empty: sea.getAsset('empty').byteLength,
  fs: typeof require('fs').readFileSync,
  relative, schemeless, missing,
}));
"""


RUNTIME_DIR = None
RUNTIME = None


def setUpModule():
    # One copy of the runtime without debug sections, so that every build
    # reads and writes a few megabytes rather than the whole debug image.
    global RUNTIME_DIR, RUNTIME
    RUNTIME_DIR = tempfile.mkdtemp()
    RUNTIME = os.path.join(RUNTIME_DIR, 'vorn')
    subprocess.run(['objcopy', '--strip-debug', VORN, RUNTIME], check=True)


def tearDownModule():
    shutil.rmtree(RUNTIME_DIR)


class SeaBuild(ScratchDir, unittest.TestCase):
    def build(self, config, main=APP, expect_ok=True):
        self.write('main.js', main)
        self.write('data.txt', 'asset text')
        self.write('empty.bin', b'')
        config = {'main': 'main.js', 'output': 'app', 'executable': RUNTIME,
                  'disableExperimentalSEAWarning': True, **config}
        self.write('sea.json', json.dumps(config))
        proc = run('--build-sea', 'sea.json', cwd=self.tmp,
                   env=clean_env(), timeout=120)
        if expect_ok:
            self.assertEqual(proc.returncode, 0, proc.stderr)
        return proc

    def run_app(self, *args, env=None, exe='app'):
        return subprocess.run([self.path(exe), *args], capture_output=True,
                              env=env or clean_env(), cwd=self.tmp,
                              timeout=60)

    def test_built_application_runs_its_script(self):
        shutil.copy(RUNTIME, self.path('runtime'))
        os.chmod(self.path('runtime'), 0o4755 | stat.S_ISGID)
        proc = self.build({'executable': 'runtime',
                           'assets': {'data': 'data.txt',
                                      'empty': 'empty.bin'}})
        self.assertEqual(
            proc.stdout.decode(),
            'Generated single executable runtime + sea.json -> app\n')
        # Mode bits without set-user-id or set-group-id; no temporary file
        # left beside the output.
        self.assertEqual(stat.S_IMODE(os.stat(self.path('app')).st_mode),
                         0o755)
        self.assertEqual(sorted(os.listdir(self.tmp)),
                         ['app', 'data.txt', 'empty.bin', 'main.js',
                          'runtime', 'sea.json'])

        segments = subprocess.run(['readelf', '-lW', self.path('app')],
                                  capture_output=True, text=True).stdout
        loads = [l.split() for l in segments.splitlines()
                 if l.strip().startswith('LOAD')]
        self.assertEqual(loads[-1][6], 'R', segments)
        self.assertIn('.note.vorn.sea', segments)
        notes = subprocess.run(['readelf', '-nW', self.path('app')],
                               capture_output=True, text=True).stdout
        self.assertIn('VORN_SEA_BLOB', notes)
        with open(self.path('app'), 'rb') as f:
            image = f.read()
        self.assertEqual(image.count(SENTINEL), 1)
        self.assertIn(SENTINEL + b':1', image)

        app = self.run_app('a', 'b c')
        self.assertEqual(app.returncode, 0, app.stderr)
        self.assertEqual(app.stderr, b'')
        out = json.loads(app.stdout)
        self.assertEqual(out['argv'], [self.path('app'), 'a', 'b c'])
        self.assertTrue(out['isMain'])
        self.assertEqual(out['filename'], self.path('app'))
        self.assertEqual(out['dirname'], self.tmp)
        self.assertTrue(out['isSea'])
        self.assertEqual(out['keys'], ['data', 'empty'])
        self.assertEqual(out['text'], 'asset text')
        # The raw view written above is private to that mapping.
        self.assertEqual(out['rawFirst'], ord('a'))
        self.assertEqual(out['copyLength'], len('asset text'))
        self.assertEqual(out['empty'], 0)
        self.assertEqual(out['fs'], 'function')
        self.assertEqual(out['relative'], 'ERR_UNKNOWN_BUILTIN_MODULE')
        self.assertEqual(out['schemeless'], 'ERR_UNKNOWN_BUILTIN_MODULE')
        self.assertEqual(out['missing'], [
            'ERR_SINGLE_EXECUTABLE_APPLICATION_ASSET_NOT_FOUND',
            'Cannot find asset nope for the single executable application'])
        with open(self.path('app'), 'rb') as f:
            self.assertEqual(f.read(), image)

        # Re-injecting a finished application fails and writes nothing.
        self.write('again.json', json.dumps(
            {'main': 'main.js', 'output': 'again', 'executable': 'app'}))
        proc = run('--build-sea', 'again.json', cwd=self.tmp,
                   env=clean_env())
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stderr.decode(),
                         'Error: note section VORN_SEA_BLOB already exists '
                         'in the ELF executable\n')
        self.assertFalse(os.path.exists(self.path('again')))

    def test_raw_asset_without_proc(self):
        # With no /proc the raw asset cannot be mapped from the executable
        # file: it is a private copy instead.
        hide_proc = ['unshare', '-r', '-m', 'sh', '-c',
                     'mount -t tmpfs none /proc && exec "$0" "$@"']
        if subprocess.run([*hide_proc, 'true'], capture_output=True).returncode:
            self.skipTest('cannot hide /proc in a user namespace here')
        self.build({'assets': {'data': 'data.txt', 'empty': 'empty.bin'}})
        app = subprocess.run([*hide_proc, self.path('app')], capture_output=True,
                             env=clean_env(), cwd=self.tmp, timeout=60)
        self.assertEqual(app.returncode, 0, app.stderr)
        out = json.loads(app.stdout)
        self.assertEqual(out['text'], 'asset text')
        self.assertEqual(out['rawFirst'], ord('a'))

    def test_exec_argv_in_each_extension_mode(self):
        main = ('console.log(JSON.stringify([process.execArgv, '
                'process.title, process.argv.slice(2)]))')
        cases = [
            ('env', {'VORN_OPTIONS': '--title=fromenv'}, ['--vorn-options=--title=x'],
             ['--no-deprecation'], 'fromenv', ['--vorn-options=--title=x']),
            ('cli', {'VORN_OPTIONS': '--title=fromenv'},
             ['x', '--vorn-options=--title=fromcli'],
             ['--no-deprecation', '--title=fromcli'], 'fromcli', ['x']),
            ('none', {'VORN_OPTIONS': '--title=fromenv'},
             ['--vorn-options=--title=x'], ['--no-deprecation'], None,
             ['--vorn-options=--title=x']),
        ]
        for mode, env, args, exec_argv, title, rest in cases:
            with self.subTest(mode=mode):
                if os.path.exists(self.path('app')):
                    os.unlink(self.path('app'))
                self.build({'execArgv': ['--no-deprecation'],
                            'execArgvExtension': mode}, main=main)
                app = self.run_app(*args, env=clean_env(**env))
                self.assertEqual(app.returncode, 0, app.stderr)
                got_exec, got_title, got_rest = json.loads(app.stdout)
                self.assertEqual(got_exec, exec_argv)
                if title:
                    self.assertEqual(got_title, title)
                else:
                    self.assertNotIn('fromenv', got_title)
                self.assertEqual(got_rest, rest)

    def test_module_main_links_built_ins_only(self):
        main = ("import fs from 'fs';\n"
                "import { isSea } from 'vorn:sea';\n"
                "console.log(isSea(), typeof fs.readFileSync, "
                "import.meta.url.startsWith('file:'));\n"
                "import('os').then((os) => console.log(typeof os.cpus));\n"
                "import('./x.mjs').catch((e) => console.log(e.code));\n")
        self.build({'mainFormat': 'module', 'useCodeCache': True}, main=main)
        app = self.run_app()
        self.assertEqual(app.returncode, 0, app.stderr)
        self.assertEqual(app.stdout.decode().splitlines(),
                         ['true function true', 'function',
                          'ERR_UNKNOWN_BUILTIN_MODULE'])
        os.unlink(self.path('app'))
        self.build({'mainFormat': 'module'}, main="import './x.mjs';\n")
        app = self.run_app()
        self.assertNotEqual(app.returncode, 0)
        self.assertIn(b'ERR_UNKNOWN_BUILTIN_MODULE', app.stderr)

    def test_code_cache_and_debug_lines(self):
        self.build({'useCodeCache': True, 'disableExperimentalSEAWarning':
                    False}, main='console.log("cached", 6 * 7)')
        app = self.run_app(env=clean_env(VORN_DEBUG_NATIVE='SEA'))
        self.assertEqual(app.returncode, 0, app.stderr)
        self.assertEqual(app.stdout, b'cached 42\n')
        err = app.stderr.decode()
        for line in ('Found SEA blob', 'Read SEA magic 143da20',
                     'Read SEA flags 4', 'Read SEA resource code cache',
                     'Single executable application is an experimental '
                     'feature and might change at any time'):
            self.assertIn(line, err)
        self.assertNotIn('Code cache data rejected', err)

    def test_blob_file_and_build_failures(self):
        self.write('main.js', '1')
        self.write('blob.json', json.dumps({'main': 'main.js',
                                            'output': 'out.blob'}))
        proc = run('--experimental-sea-config', 'blob.json', cwd=self.tmp,
                   env=clean_env())
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn(b'Wrote single executable preparation blob to '
                      b'out.blob\n', proc.stderr)
        with open(self.path('out.blob'), 'rb') as f:
            blob = f.read()
        self.assertEqual(blob, struct.pack('<IIBB', 0x143da20, 0, 1, 0) +
                         struct.pack('<Q', 7) + b'main.js' +
                         struct.pack('<Q', 1) + b'1')

        self.write('text', 'not an executable\n')
        cases = [
            ({'main': 'main.js', 'output': 'o', 'executable': 'text'},
             'Error: Executable must be a supported format: ELF, PE, or '
             'Mach-O\n'),
            ({'main': 'main.js', 'output': 'o', 'executable': RUNTIME,
              'assets': {'a': 'gone.txt'}},
             'Cannot read asset gone.txt: no such file or directory\n'),
            ({'main': 'gone.js', 'output': 'o'},
             'Cannot read main script gone.js:no such file or directory\n'),
            ({'main': 'main.js', 'output': 'o', 'executable': 'gone'},
             "Error: Couldn't stat executable gone: no such file or "
             "directory\n"),
        ]
        for config, message in cases:
            with self.subTest(message=message):
                self.write('bad.json', json.dumps(config))
                proc = run('--build-sea', 'bad.json', cwd=self.tmp,
                           env=clean_env())
                self.assertEqual(proc.returncode, 1)
                self.assertEqual(proc.stderr.decode(), message)
                self.assertFalse(os.path.exists(self.path('o')))

    def test_damaged_applications_stop_with_a_message(self):
        # The fuse flipped by hand, with no blob in the file.
        with open(RUNTIME, 'rb') as f:
            image = bytearray(f.read())
        at = image.index(SENTINEL + b':0') + len(SENTINEL) + 1
        image[at] = ord('1')
        self.write('fused', bytes(image))
        os.chmod(self.path('fused'), 0o755)
        proc = self.run_app(exe='fused')
        self.assertEqual(proc.returncode, 10)
        self.assertIn(b'carries no application blob', proc.stderr)

        # A note whose descriptor size runs past its segment.
        self.build({}, main='1')
        with open(self.path('app'), 'rb') as f:
            image = bytearray(f.read())
        name = image.rindex(b'VORN_SEA_BLOB\0')
        struct.pack_into('<I', image, name - 8, 0x7fffffff)
        self.write('cut', bytes(image))
        os.chmod(self.path('cut'), 0o755)
        proc = self.run_app(exe='cut')
        self.assertEqual(proc.returncode, 10)
        self.assertIn(b'Cannot start the single executable application',
                      proc.stderr)

        # Blobs the file does not hold whole: segments that claim more than
        # the file has (the loader fills the rest with zeros), and files
        # cut inside the note or its head.
        with open(self.path('app'), 'rb') as f:
            image = bytes(f.read())
        e_phoff = struct.unpack_from('<Q', image, 0x20)[0]
        e_phentsize, e_phnum = struct.unpack_from('<HH', image, 0x36)
        for i in range(e_phnum):
            at = e_phoff + i * e_phentsize
            p_type, _, p_offset, _, _, p_filesz = struct.unpack_from('<IIQQQQ', image, at)
            if p_type == 4 and image[p_offset + 12:p_offset + 25] == b'VORN_SEA_BLOB':
                note_header, note, note_size = at, p_offset, p_filesz
            if p_type == 1:
                load_header, load_size = at, p_filesz

        def claims_more(extra, grow_load):
            out = bytearray(image)
            struct.pack_into('<I', out, note + 4, struct.unpack_from('<I', out, note + 4)[0] + extra)
            struct.pack_into('<QQ', out, note_header + 32, note_size + extra, note_size + extra)
            if grow_load:
                struct.pack_into('<Q', out, load_header + 40, load_size + extra + 4096)
            return bytes(out)

        for label, damaged in [
                ('note and segment claim more', claims_more(1 << 20, False)),
                ('segments claim more', claims_more(4096, True)),
                ('file cut inside the blob', image[:note + 30]),
                ('file cut inside the note head', image[:note + 8])]:
            with self.subTest(label):
                self.write('damaged', damaged)
                os.chmod(self.path('damaged'), 0o755)
                proc = self.run_app(exe='damaged')
                self.assertEqual(proc.returncode, 10, proc.stderr)
                self.assertEqual(proc.stdout, b'')
                self.assertIn(b'its application blob is cut short', proc.stderr)

    def test_documented_configurations_run_without_a_warning(self):
        """The configurations README and the guide show build an
        application that starts without the ExperimentalWarning; leaving
        the key out brings the warning back."""
        import re
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
        shown = []
        for doc in ('README.md', os.path.join('docs', 'sea-and-snapshots.md')):
            with open(os.path.join(root, doc), encoding='utf-8') as f:
                text = f.read()
            found = re.findall(r'\{ "main": "app\.js"[^`]*?\}', text)
            self.assertTrue(found, doc)
            shown += [(doc, json.loads(config)) for config in found]
        self.write('app.js', 'console.log("ran", process.argv.length);\n')
        without = {k: v for k, v in shown[0][1].items() if k != 'disableExperimentalSEAWarning'}
        cases = [(doc, config, False) for doc, config in shown] + [('no key', without, True)]
        for doc, config, warns in cases:
            with self.subTest(doc=doc):
                self.write('sea.json', json.dumps({**config, 'executable': RUNTIME}))
                proc = run('--build-sea', 'sea.json', cwd=self.tmp, env=clean_env(), timeout=120)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                ran = self.run_app(exe=config['output'])
                self.assertEqual((ran.returncode, ran.stdout), (0, b'ran 2\n'), ran.stderr)
                self.assertEqual(b'ExperimentalWarning' in ran.stderr, warns, ran.stderr)

    def test_plain_runtime_is_not_an_application(self):
        proc = run('-p', "const sea = require('vorn:sea'); "
                   "let code; try { sea.getAsset('x'); } "
                   "catch (e) { code = e.code; } [sea.isSea(), code]",
                   env=clean_env())
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn(b"ERR_NOT_IN_SINGLE_EXECUTABLE_APPLICATION",
                      proc.stdout)
        self.assertIn(b'false', proc.stdout)


if __name__ == '__main__':
    unittest.main()
