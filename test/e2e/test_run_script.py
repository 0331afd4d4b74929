"""`vorn --run NAME`: package scripts run through the shell from the nearest
package.json, with its .bin folders on PATH, quoted arguments, the two
variables and the documented exit statuses."""
import json
import os
import signal
import stat
import tempfile
import unittest

from vorn_e2e import run


def write(path, text, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w') as f:
        f.write(text)
    if mode:
        os.chmod(path, mode)


class RunScriptTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.top = os.path.realpath(self.tmp.name)
        # Above the project: a .bin that must not reach PATH.
        self.outer_bin = os.path.join(self.top, 'vorn_modules', '.bin')
        self.project = os.path.join(self.top, 'a')
        self.inner = os.path.join(self.project, 'b')
        scripts = {
            'args': 'printf "[%s]" "$@"',
            'env': 'echo "$VORN_RUN_SCRIPT_NAME|$VORN_RUN_PACKAGE_JSON_PATH|$PWD"',
            'path': 'echo "$PATH"',
            'seven': 'exit 7',
            'killed': 'kill -TERM $$',
            'tool': 'mytool',
            'notstring': 1,
            'caf\\u00e9': 'true',
        }
        text = json.dumps({'name': 'p', 'scripts': scripts})
        # json.dumps escapes the backslash; keep the key's escape as written.
        text = text.replace('caf\\\\u00e9', 'caf\\u00e9')
        write(os.path.join(self.project, 'package.json'), text)
        write(os.path.join(self.inner, 'package.json'), '')  # empty: skipped
        exe = stat.S_IRWXU
        write(os.path.join(self.project, 'vorn_modules', '.bin', 'mytool'),
              '#!/bin/sh\necho tool ran\n', exe)
        os.makedirs(os.path.join(self.inner, 'vorn_modules', '.bin'))
        os.makedirs(self.outer_bin)

    def tearDown(self):
        self.tmp.cleanup()

    def vorn_run(self, *args):
        return run('--run', *args, cwd=self.inner)

    def test_arguments_are_quoted(self):
        r = self.vorn_run('args', '--', 'hello', 'a b', "it's", '$HOME', '')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode(),
                         "[hello][a b][it's][$HOME][]")

    def test_variables_and_working_directory(self):
        r = self.vorn_run('env')
        self.assertEqual(r.stdout.decode().strip(), '|'.join([
            'env', os.path.join(self.project, 'package.json'), self.project]))

    def test_path_has_the_project_bins_only(self):
        r = self.vorn_run('path')
        path = r.stdout.decode().strip()
        self.assertTrue(path.startswith(
            os.path.join(self.inner, 'vorn_modules', '.bin') + ':' +
            os.path.join(self.project, 'vorn_modules', '.bin') + ':'), path)
        self.assertNotIn(self.outer_bin, path)
        self.assertEqual(self.vorn_run('tool').stdout, b'tool ran\n')

    def test_exit_statuses(self):
        self.assertEqual(self.vorn_run('seven').returncode, 1)
        killed = self.vorn_run('killed')
        self.assertEqual(killed.returncode, 128 + signal.SIGTERM)

    def test_lookup_failures(self):
        r = self.vorn_run('nope')
        self.assertEqual(r.returncode, 1)
        err = r.stderr.decode()
        manifest = os.path.join(self.project, 'package.json')
        self.assertIn(f'Missing script: "nope" for {manifest}\n\n'
                      'Available scripts are:\n', err)
        self.assertIn('  args: printf "[%s]" "$@"\n', err)
        self.assertIn('  café: true\n', err)
        self.assertNotIn('notstring', err)
        # An escaped key does not match the plain name.
        self.assertEqual(self.vorn_run('café').returncode, 1)

        r = self.vorn_run('notstring')
        self.assertIn('Script "notstring" is unexpectedly not a string for',
                      r.stderr.decode())

        write(os.path.join(self.project, 'package.json'), '[1]')
        r = self.vorn_run('args')
        self.assertIn('Root value unexpected not an object for', r.stderr.decode())
        write(os.path.join(self.project, 'package.json'), '{"name": "x"}')
        r = self.vorn_run('args')
        self.assertIn('Can\'t find "scripts" field in', r.stderr.decode())
        write(os.path.join(self.project, 'package.json'), '{oops')
        r = self.vorn_run('args')
        self.assertIn("Can't parse", r.stderr.decode())
        self.assertEqual(r.returncode, 1)

    def test_root_directory_has_no_manifest(self):
        r = run('--run', 'x', cwd='/')
        self.assertEqual(r.returncode, 1)
        self.assertIn("Can't find package.json for directory /",
                      r.stderr.decode())


if __name__ == '__main__':
    unittest.main()
