"""Start-up snapshots: --build-snapshot runs an entry script and writes a
blob; --snapshot-blob starts from it, running the entry again, then the
deserialise callbacks and the main function (or the main script). Builds
that leave handles open or fail are refused; damaged blobs never start."""
import json
import os
import struct
import subprocess
import unittest
import zlib

from vorn_e2e import VORN, ScratchDir, clean_env, run

ENTRY = r"""
const { startupSnapshot } = require('v8');
const order = [];
const state = {
  building: startupSnapshot.isBuildingSnapshot(),
  filename: __filename,
  dirname: __dirname,
  argv: process.argv.slice(2),
};
console.log('entry ran');
setTimeout(() => order.push('timer'), 5);
process.once('beforeExit', () => order.push('beforeExit'));
startupSnapshot.addSerializeCallback((data) => order.push('serialize:' + data),
                                     'S');
startupSnapshot.addDeserializeCallback((data) => {
  order.push('deserialize:' + data);
  state.buildingInDeserialize = startupSnapshot.isBuildingSnapshot();
}, 'D');
startupSnapshot.setDeserializeMainFunction((data) => {
  order.push('main:' + data);
  let again;
  try { startupSnapshot.addSerializeCallback(() => {}); } catch (e) {
    again = e.code;
  }
  console.log(JSON.stringify({
    order, state, again,
    argv: process.argv.slice(2),
    building: startupSnapshot.isBuildingSnapshot(),
  }));
}, 'M');
"""


class SnapshotTest(ScratchDir, unittest.TestCase):
    def read(self, name):
        with open(self.path(name), 'rb') as f:
            return f.read()

    def vorn(self, *args, **env):
        return run(*args, cwd=self.tmp, env=clean_env(**env), timeout=120)

    def build(self, source, blob='snap.blob', *extra):
        self.write('entry.js', source)
        proc = self.vorn('--snapshot-blob', blob, '--build-snapshot',
                         'entry.js', *extra)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return proc


class BuildAndStart(SnapshotTest):
    def test_callbacks_run_in_order_with_the_entry_state(self):
        proc = self.build(ENTRY)
        self.assertEqual(proc.stdout, b'entry ran\n')
        start = self.vorn('--snapshot-blob', 'snap.blob', 'one', 'two')
        self.assertEqual(start.returncode, 0, start.stderr)
        lines = start.stdout.decode().splitlines()
        # The entry's own output during the rerun reaches the pipe too.
        self.assertEqual(lines[0], 'entry ran')
        result = json.loads(lines[1])
        self.assertEqual(result['order'],
                         ['timer', 'beforeExit', 'serialize:S',
                          'deserialize:D', 'main:M'])
        self.assertEqual(result['state'], {
            'building': True,
            'filename': self.path('entry.js'),
            'dirname': self.tmp,
            'argv': ['two'],
            'buildingInDeserialize': False,
        })
        self.assertEqual(result['argv'], ['two'])
        self.assertFalse(result['building'])
        self.assertEqual(result['again'], 'ERR_NOT_BUILDING_SNAPSHOT')

    def test_without_main_function_the_main_script_runs(self):
        self.build(r"""
            const { startupSnapshot } = require('v8');
            globalThis.fromEntry = require('path').basename(__filename);
            startupSnapshot.addDeserializeCallback(() => {
              globalThis.deserialized = true;
            });
        """)
        self.write('main.js', """
            console.log(JSON.stringify([globalThis.fromEntry,
                                        globalThis.deserialized,
                                        process.argv.slice(1)]));
            process.exitCode = 4;
        """)
        proc = self.vorn('--snapshot-blob', 'snap.blob', 'main.js', 'x')
        self.assertEqual(proc.returncode, 4, proc.stderr)
        self.assertEqual(json.loads(proc.stdout),
                         ['entry.js', True, [self.path('main.js'), 'x']])

    def test_entry_may_require_built_in_modules_only(self):
        self.write('local.js', 'module.exports = 1;')
        self.write('entry.js', r"""
            require('fs'); require('vorn:path');
            require('./local.js');
        """)
        proc = self.vorn('--build-snapshot', 'entry.js')
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b'ERR_UNKNOWN_BUILTIN_MODULE', proc.stderr)
        self.assertIn(b'./local.js', proc.stderr)
        self.assertFalse(os.path.exists(self.path('snapshot.blob')))

    def test_default_output_is_snapshot_blob(self):
        self.write('entry.js', 'globalThis.x = 1;')
        proc = self.vorn('--build-snapshot', 'entry.js',
                         VORN_DEBUG_NATIVE='MKSNAPSHOT')
        self.assertEqual(proc.returncode, 0, proc.stderr)
        # Traced: the environment and the loop's handles, none of them
        # the script's.
        self.assertRegex(proc.stderr, rb'Environment = (0x)?[0-9a-f]+\n')
        self.assertIn(b'has open handles:\n', proc.stderr)
        self.assertNotIn(b'tcp', proc.stderr)
        # Written through a temporary file that is gone afterwards.
        self.assertEqual(sorted(os.listdir(self.tmp)),
                         ['entry.js', 'snapshot.blob'])

    def test_failed_builds_write_nothing(self):
        cases = [
            ('open handle',
             "require('net').createServer().listen(0, '127.0.0.1').unref();",
             14, b'tcp'),
            ('throw', "throw new Error('entry failed');", 1,
             b'Error: entry failed'),
            ('exit code', 'process.exitCode = 3;', 3, b''),
            ('exit', 'setTimeout(() => process.exit(5), 1);', 5, b''),
            ('exit listener', "process.on('exit', () => { process.exitCode = 6; });",
             6, b''),
        ]
        for name, source, code, message in cases:
            with self.subTest(name):
                self.write('entry.js', source)
                proc = self.vorn('--snapshot-blob', 'bad.blob',
                                 '--build-snapshot', 'entry.js')
                self.assertEqual(proc.returncode, code, proc.stderr)
                self.assertIn(message, proc.stderr)
                self.assertFalse(os.path.exists(self.path('bad.blob')))
        proc = self.vorn('--build-snapshot', 'missing.js')
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stderr,
                         b'Cannot read builder script missing.js for building '
                         b'snapshot. ENOENT: no such file or directory\n')

    def test_entry_names_of_the_runtime_itself(self):
        cases = [
            ('vorn:embedded_snapshot_main', 9,
             b'vorn:embedded_snapshot_main was specified as snapshot entry '
             b'point but Vorn.js was built without embedded snapshot.\n'),
            ('vorn:generate_default_snapshot_source', 14,
             b'vorn:generate_default_snapshot_source is not supported by this '
             b'build: the engine cannot write out its heap\n'),
        ]
        for name, code, message in cases:
            with self.subTest(name):
                proc = self.vorn('--snapshot-blob', 'd.blob',
                                 '--build-snapshot', name)
                self.assertEqual((proc.returncode, proc.stderr),
                                 (code, message))
                self.assertFalse(os.path.exists(self.path('d.blob')))
        # The default snapshot has nothing to run again.
        proc = self.vorn('--snapshot-blob', 'd.blob', '--build-snapshot',
                         'vorn:generate_default_snapshot')
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(blob_header(self.read('d.blob'))[0], 0)
        self.write('main.js', "console.log(require('v8').startupSnapshot"
                              ".isBuildingSnapshot());")
        proc = self.vorn('--snapshot-blob', 'd.blob', 'main.js')
        self.assertEqual((proc.returncode, proc.stdout), (0, b'false\n'),
                         proc.stderr)

    def test_unwritable_output(self):
        self.write('entry.js', '')
        proc = self.vorn('--snapshot-blob', self.path('no/dir/x.blob'),
                         '--build-snapshot', 'entry.js')
        self.assertEqual(proc.returncode, 14)
        self.assertEqual(proc.stderr.decode(),
                         'Cannot open %s for writing a snapshot.\n'
                         % self.path('no/dir/x.blob'))

    def test_is_building_snapshot_is_false_in_a_plain_run(self):
        proc = self.vorn('-e', r"""
            const { startupSnapshot } = require('v8');
            let code;
            try { startupSnapshot.setDeserializeMainFunction(() => {}); }
            catch (e) { code = e.code; }
            console.log(startupSnapshot.isBuildingSnapshot(), code);
        """)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, b'false ERR_NOT_BUILDING_SNAPSHOT\n')


def blob_header(blob):
    """(type, version, arch, platform, flags) of a snapshot blob."""
    offset = 5
    texts = []
    for _ in range(3):
        length = struct.unpack_from('<Q', blob, offset)[0]
        texts.append(blob[offset + 8:offset + 8 + length].decode())
        offset += 8 + length
    return (blob[4], *texts, struct.unpack_from('<I', blob, offset)[0])


def replace_version(blob, version):
    """The blob with another runtime version and a matching checksum."""
    length = struct.unpack_from('<Q', blob, 5)[0]
    body = (blob[:5] + struct.pack('<Q', len(version)) + version +
            blob[13 + length:-4])
    return body + struct.pack('<I', zlib.crc32(body))


class DamagedBlobs(SnapshotTest):
    def test_damaged_blobs_are_refused(self):
        self.build('console.log("never from a damaged blob");')
        good = self.read('snap.blob')
        middle = len(good) // 2
        cases = {
            'flipped': good[:middle] + bytes([good[middle] ^ 0xff]) +
            good[middle + 1:],
            'short': good[:10],
            'empty': b'',
            'magic': b'\0' + good[1:],
            'truncated': good[:-1],
        }
        for name, data in cases.items():
            with self.subTest(name):
                self.write('bad.blob', data)
                proc = self.vorn('--snapshot-blob', 'bad.blob')
                self.assertEqual(proc.returncode, 14, proc.stderr)
                self.assertTrue(proc.stderr.startswith(
                    b'Cannot use the snapshot bad.blob: '), proc.stderr)
                self.assertEqual(proc.stdout, b'')

    def test_blob_of_another_version_names_both(self):
        self.build('')
        self.write('old.blob', replace_version(self.read('snap.blob'),
                                               b'0.0.1'))
        proc = self.vorn('--snapshot-blob', 'old.blob')
        self.assertEqual(proc.returncode, 14)
        self.assertIn(b'Failed to load the startup snapshot because it was '
                      b'built with Vorn.js version 0.0.1 and the current '
                      b'Vorn.js version is v', proc.stderr)


class Configuration(SnapshotTest):
    def build_with_config(self, config):
        self.write('conf.json', config)
        return self.vorn('--snapshot-blob', 'c.blob', '--build-snapshot',
                         '--build-snapshot-config', 'conf.json')

    def test_configuration_messages(self):
        self.write('entry.js', '')
        conf = self.path('conf.json')
        cases = [
            ('[1]', 'Cannot parse JSON from conf.json: '),
            ('{', 'Cannot parse JSON from conf.json: '),
            ('{"builder": ""}',
             '"builder" field of conf.json is not a non-empty string\n'),
            ('{"withoutCodeCache": true}',
             '"builder" field of conf.json is not a non-empty string\n'),
            ('{"builder": 7}',
             '"builder" field of conf.json is not a non-empty string\n'),
            ('{"builder": "entry.js", "withoutCodeCache": "yes"}',
             '"withoutCodeCache" field of conf.json is not a boolean\n'),
        ]
        for text, message in cases:
            with self.subTest(text):
                proc = self.build_with_config(text)
                self.assertEqual(proc.returncode, 1)
                self.assertTrue(proc.stderr.decode().startswith(message),
                                proc.stderr)
                self.assertFalse(os.path.exists(self.path('c.blob')))
        os.unlink(conf)
        proc = self.vorn('--build-snapshot', '--build-snapshot-config',
                         'conf.json')
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stderr,
                         b'Cannot read snapshot configuration from conf.json: '
                         b'no such file or directory\n')

    def test_configuration_flags_and_code_cache(self):
        self.write('entry.js', r"""
            require('v8').startupSnapshot.setDeserializeMainFunction(() => {
              console.log('main', process.argv.length);
            });
        """)
        sizes = {}
        for without in (False, True):
            # Unknown keys are skipped; a later "builder" wins.
            proc = self.build_with_config(
                '{"other": {"builder": 1, "nested": [1]}, '
                '"builder": "gone.js", "builder": "entry.js", '
                '"withoutCodeCache": %s}' % json.dumps(without))
            self.assertEqual(proc.returncode, 0, proc.stderr)
            blob = self.read('c.blob')
            sizes[without] = len(blob)
            self.assertEqual(blob[:4], b'\x19\xda\x43\x01')
            kind, version, arch, platform, flags = blob_header(blob)
            self.assertEqual((kind, arch, platform, flags),
                             (1, 'x64', 'linux', int(without)))
            self.assertEqual('v' + version, self.vorn('--version')
                             .stdout.decode().strip())
            start = self.vorn('--snapshot-blob', 'c.blob')
            self.assertEqual(start.stdout, b'main 1\n', start.stderr)
        # Without the built-in scripts' code cache the blob holds little
        # more than the entry.
        self.assertLess(sizes[True], 4096)
        self.assertGreater(sizes[False], sizes[True] * 10)


class SingleExecutable(SnapshotTest):
    def setUp(self):
        super().setUp()
        self.runtime = self.path('runtime')
        subprocess.run(['objcopy', '--strip-debug', VORN, self.runtime],
                       check=True)

    def build_app(self, source):
        self.write('main.js', source)
        self.write('sea.json', json.dumps({
            'main': 'main.js', 'output': 'app', 'executable': self.runtime,
            'useSnapshot': True, 'disableExperimentalSEAWarning': True}))
        return self.vorn('--build-sea', 'sea.json')

    def test_application_starts_from_its_snapshot(self):
        proc = self.build_app(r"""
            const { startupSnapshot } = require('v8');
            const built = [startupSnapshot.isBuildingSnapshot()];
            startupSnapshot.setDeserializeMainFunction(() => {
              console.log(JSON.stringify([built, process.argv.slice(2)]));
            });
        """)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        app = subprocess.run([self.path('app'), 'a', 'b'], capture_output=True,
                             cwd=self.tmp, env=clean_env(), timeout=60)
        self.assertEqual(app.returncode, 0, app.stderr)
        self.assertEqual(json.loads(app.stdout), [[True], ['a', 'b']])

    def test_application_needs_a_main_function(self):
        proc = self.build_app('globalThis.x = 1;')
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(
            proc.stderr,
            b'main.js does not invoke '
            b'v8.startupSnapshot.setDeserializeMainFunction(), which is '
            b'required for snapshot scripts used to build single executable '
            b'applications.\n')
        self.assertFalse(os.path.exists(self.path('app')))


if __name__ == '__main__':
    unittest.main()
