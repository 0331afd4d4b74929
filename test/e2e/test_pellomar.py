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
                             'CSV file', 'output/<document title>/']:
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
            'Configuration error:\nSomething went wrong.\nConfiguration must '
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
        wait_for('Configured for 47 requests per minute across 1 documents')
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
