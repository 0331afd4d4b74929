"""out/pellomar without a spreadsheet service: the starter file, fatal
configuration errors and their exit status, output to a pipe, and the
wizard under tmux. Runs that could reach the network run inside a
private network namespace with nothing in it."""
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from vorn_e2e import VORN

PELLOMAR = os.path.join(os.path.dirname(VORN), 'pellomar')


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(('VORN_', 'PMQ_'))}
    env.update(extra)
    return env


class Pellomar(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        self.app = os.path.join(self.tmp, 'pellomar')
        shutil.copy(PELLOMAR, self.app)

    def run_app(self, stdin=b'', env=None, args=()):
        return subprocess.run(['unshare', '--net', self.app, *args], input=stdin,
                              capture_output=True, cwd=self.tmp,
                              env=env or clean_env(), timeout=60)

    def test_help_says_what_it_does_and_touches_nothing(self):
        elsewhere = os.path.join(self.tmp, 'elsewhere.json')
        for args, env, config in [(['--help'], clean_env(), os.path.join(self.tmp, 'config.json')),
                                  (['-h'], clean_env(PMQ_CONFIG=elsewhere), elsewhere)]:
            with self.subTest(args=args):
                # An answer waiting on standard input must not be taken.
                proc = self.run_app(b'CONFIG\n\n', env=env, args=args)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(proc.stderr, b'')
                out = proc.stdout.decode()
                self.assertTrue(out.startswith('pellomar 2.1.11\n'), out)
                for text in ['Usage: pellomar', f'Configuration: {config}\n', 'PMQ_CONFIG',
                             'CSV file', '(./output when none is given',
                             'wizard gives each document the folder output/<document title>/']:
                    self.assertIn(text, out)
                self.assertNotIn('\x1b', out)
                self.assertEqual(os.listdir(self.tmp), ['pellomar'])

    def test_starter_file_beside_the_executable(self):
        proc = self.run_app(b'CONFIG\n\n')
        self.assertEqual(proc.returncode, 0, proc.stderr)
        config = os.path.join(self.tmp, 'config.json')
        self.assertIn(f'Starter config created at {config}\n'.encode(),
                      proc.stdout)
        # Not a terminal: no screen-clearing bytes.
        self.assertNotIn(b'\x1b', proc.stdout)
        self.assertEqual(os.stat(config).st_mode & 0o777, 0o600)
        with open(config) as f:
            starter = json.load(f)
        self.assertEqual([d['documentId'] for d in starter['documents']],
                         ['YOUR_SPREADSHEET_ID', 'YOUR_SPREADSHEET_ID_2'])
        # Unedited, it names both credential kinds and is refused.
        proc = self.run_app()
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(
            proc.stderr.decode(),
            'Configuration error:\nConfiguration must '
            'not include both `apiKeys` and `serviceAccounts`; choose one '
            'authentication method\n')

    def test_configuration_errors_end_with_status_1(self):
        cases = [
            ('{"apiKeys": ["k"], "rateLimitPerMinute": "fast", "documents": '
             '[{"documentId": "D", "sheets": ["S"]}]}',
             '`rateLimitPerMinute` must be a positive number when present in '
             'config.json'),
            ('{"serviceAccounts": ["gone.json"], "documents": '
             '[{"documentId": "D", "sheets": ["S"]}]}',
             'Service account file not found: gone.json'),
            # Each message the program words itself is shown as it is,
            # whatever its words.
            ('{"documents": [{"documentId": "D", "sheets": ["S"]}]}',
             'Configuration must include at least one `apiKeys` or `serviceAccounts`'),
            ('{"apiKeys": [{"key": ""}], "documents": [{"documentId": "D", "sheets": ["S"]}]}',
             'Each entry in `apiKeys` must include a non-empty `key`'),
            ('{"apiKeys": ["k"], "documents": [{"documentId": "D", "sheets": [7]}]}',
             'Document D contains an invalid sheet entry'),
        ]
        for text, message in cases:
            with self.subTest(message=message):
                path = os.path.join(self.tmp, 'elsewhere.json')
                with open(path, 'w') as f:
                    f.write(text)
                proc = self.run_app(env=clean_env(PMQ_CONFIG=path))
                self.assertEqual(proc.returncode, 1)
                self.assertEqual(proc.stderr.decode(),
                                 f'Configuration error:\n{message}\n')

    def test_errors_before_the_first_pull_say_what_is_wrong(self):
        # Each row: files to make (None: a folder), a link to make, the
        # configuration's path, its documents (or its whole text), how to
        # run, and the standard error expected (a {json} part is the
        # parser's own words).
        t = self.tmp
        clash = ('; give each document its own `outputDir` or each sheet its '
                 'own `outputFilename` in config.json')
        rows = [
            ('broken config.json', {}, None, 'config.json', '{"apiKeys": [', 'plain',
             f'Configuration error:\nThe configuration file {t}/config.json is not '
             'valid JSON: {json}\n'),
            ('empty file elsewhere', {}, None, 'elsewhere.json', '', 'plain',
             f'Configuration error:\nThe configuration file {t}/elsewhere.json is not '
             'valid JSON: {json}\n'),
            ('configuration is a folder', {'cfg': None}, None, 'cfg', None, 'plain',
             f'Configuration error:\nCannot read the configuration file {t}/cfg: '
             'illegal operation on a directory (EISDIR)\n'),
            ('read-only output folder', {'ro': None}, None, 'config.json',
             [{'documentId': 'D', 'outputDir': 'ro/out', 'sheets': ['S']}], 'read-only ro',
             f'Output error:\nCannot create the output folder {t}/ro/out: '
             'read-only file system (EROFS)\n'),
            ('output folder not permitted', {'locked': None}, None, 'config.json',
             [{'documentId': 'D', 'outputDir': 'locked/out', 'sheets': ['S']}], 'nobody',
             f'Output error:\nCannot create the output folder {t}/locked/out: '
             'permission denied (EACCES)\n'),
            ('output folder is a file', {'plain.txt': ''}, None, 'config.json',
             [{'documentId': 'D', 'outputDir': 'plain.txt/out', 'sheets': ['S']}], 'plain',
             f'Output error:\nCannot create the output folder {t}/plain.txt/out: '
             'not a directory (ENOTDIR)\n'),
            ('two documents, default folder', {}, None, 'config.json',
             [{'documentId': 'A', 'sheets': ['Sheet1', 'Other']},
              {'documentId': 'B', 'sheets': ['Sheet1']}], 'plain',
             'Configuration error:\nSheets A:Sheet1 and B:Sheet1 would both write '
             f'output/Sheet1.csv{clash}\n'),
            ('one document, two names, one file', {}, None, 'config.json',
             [{'documentId': 'A', 'outputDir': 'x', 'sheets': ['a/b', 'a_b']}], 'plain',
             f'Configuration error:\nSheets A:a/b and A:a_b would both write x/a_b.csv{clash}\n'),
            ('one folder written two ways', {}, None, 'config.json',
             [{'documentId': 'A', 'outputDir': './x',
               'sheets': [{'name': 'S', 'outputFilename': 'f.csv'}]},
              {'documentId': 'B', 'outputDir': 'x/', 'sheets': ['f']}], 'plain',
             f'Configuration error:\nSheets A:S and B:f would both write x/f.csv{clash}\n'),
            ('a folder linked to another', {'one': None}, ('one', 'two'), 'config.json',
             [{'documentId': 'A', 'outputDir': 'one', 'sheets': ['S']},
              {'documentId': 'B', 'outputDir': 'two', 'sheets': ['S']}], 'plain',
             f'Configuration error:\nSheets A:S and B:S would both write two/S.csv{clash}\n'),
        ]
        os.chmod(self.tmp, 0o755)  # the unprivileged run reaches its files
        for name, files, link, config_name, documents, how, expected in rows:
            with self.subTest(name):
                work = tempfile.mkdtemp(dir=self.tmp)
                os.chmod(work, 0o755)
                expected = expected.replace(self.tmp, work)
                for entry, content in files.items():
                    target = os.path.join(work, entry)
                    if content is None:
                        os.mkdir(target)
                    else:
                        with open(target, 'w') as f:
                            f.write(content)
                if link:
                    os.symlink(link[0], os.path.join(work, link[1]))
                config = os.path.join(work, config_name)
                if isinstance(documents, list):
                    documents = json.dumps({'apiKeys': ['k'], 'documents': documents})
                if documents is not None:
                    with open(config, 'w') as f:
                        f.write(documents)
                    os.chmod(config, 0o644)
                command = [self.app]
                if how == 'nobody':
                    command = ['setpriv', '--reuid=65534', '--regid=65534',
                               '--clear-groups', *command]
                elif how.startswith('read-only '):
                    folder = os.path.join(work, how.split(' ')[1])
                    command = ['unshare', '--mount', 'sh', '-c',
                               'mount -t tmpfs -o ro tmpfs "$0" && exec "$@"',
                               folder, *command]
                before = sorted(os.listdir(work))
                proc = subprocess.run(['unshare', '--net', *command], capture_output=True,
                                      cwd=work, env=clean_env(PMQ_CONFIG=config),
                                      stdin=subprocess.DEVNULL, timeout=60)
                self.assertEqual(proc.returncode, 1, proc.stderr)
                stderr = proc.stderr.decode()
                head, _, tail = expected.partition('{json}')
                if tail:
                    self.assertTrue(stderr.startswith(head) and stderr.endswith(tail) and
                                    stderr.count('\n') == 2, stderr)
                else:
                    self.assertEqual(stderr, expected)
                if 'would both write' in expected and not link:
                    # Refused before any folder was made.
                    self.assertEqual(sorted(os.listdir(work)), before)

    def test_wizard_on_a_terminal_hides_the_key_and_draws_status_lines(self):
        session = f'pellomar-{os.getpid()}'
        # A server of its own, so no other tmux user is touched.
        tmux = ['tmux', '-L', session]
        subprocess.run([*tmux, 'new-session', '-d', '-s', session, '-x', '100',
                        '-y', '40', 'unshare', '--net', self.app],
                       cwd=self.tmp, env=clean_env(TERM='xterm'), check=True)
        self.addCleanup(subprocess.run, [*tmux, 'kill-server'],
                        capture_output=True)

        def screen():
            return subprocess.run([*tmux, 'capture-pane', '-p', '-t', session],
                                  capture_output=True, text=True).stdout

        def wait_for(text):
            deadline = time.monotonic() + 30
            while text not in screen():
                if time.monotonic() > deadline:
                    self.fail(f'{text!r} never appeared:\n{screen()}')
                time.sleep(0.1)

        def answer(prompt, text):
            wait_for(prompt)
            subprocess.run([*tmux, 'send-keys', '-t', session, text, 'Enter'],
                           check=True)

        answer('2. Config file', '1')
        answer('2. Service accounts', 'api keys')
        answer('How many API keys', '1')
        answer('Enter API key 1:', 'SECRET-KEY-XYZ')
        answer('press Enter for 50', '')
        answer('How many documents', '1')
        answer('document ID 1:', 'https://x.test/spreadsheets/d/AbC-1_x/edit')
        answer('How many sheets for document 1?', '1')
        answer('Enter sheet name 1 for document 1:', 'Q1/Q2')
        wait_for('Configured for 47 requests per minute across 1 document (')
        wait_for('AbC-1_x:Q1/Q2 - failed:')
        self.assertNotIn('SECRET-KEY-XYZ', screen())
        with open(os.path.join(self.tmp, 'config.json')) as f:
            config = json.load(f)
        self.assertEqual(config['apiKeys'],
                         [{'key': 'SECRET-KEY-XYZ', 'rateLimitPerMinute': 50}])
        self.assertEqual(config['documents'][0]['outputDir'], 'output/AbC-1_x')
        self.assertEqual(config['documents'][0]['sheets'],
                         [{'name': 'Q1/Q2', 'outputFilename': 'Q1_Q2.csv'}])


if __name__ == '__main__':
    unittest.main()
