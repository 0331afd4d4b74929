"""out/pellomar against a fake spreadsheet service and token endpoint.

Each case runs the application and the fake inside private network and
mount namespaces (unshare), where sheets.googleapis.com resolves to
127.0.0.1 through a hosts file bound over /etc/hosts and the fake listens
on port 443 with a certificate of a test CA made by openssl."""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

from vorn_e2e import VORN

PELLOMAR = os.path.join(os.path.dirname(VORN), 'pellomar')
HOST = 'sheets.googleapis.com'

# Runs inside the namespaces: loopback up, hosts file in place, the fake
# on 443 and 8443 (token endpoint), then the application until the fake
# has answered enough batch requests.
DRIVER = textwrap.dedent(r'''
    import http.server, json, os, ssl, subprocess, sys, threading, time, urllib.parse
    work, pellomar, want = sys.argv[1], sys.argv[2], int(sys.argv[3])
    subprocess.run(['ip', 'link', 'set', 'lo', 'up'], check=True)
    subprocess.run(['mount', '--bind', os.path.join(work, 'hosts'), '/etc/hosts'], check=True)
    plan = json.load(open(os.path.join(work, 'plan.json')))
    log = []
    done = threading.Event()

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass
        def answer(self, status, body, kind='json'):
            # 'raw': the text as it is (a web page); 'truncated': the text,
            # then the connection closes before the length announced.
            if kind == 'json':
                data = body.encode() if isinstance(body, str) else json.dumps(body).encode()
            else:
                data = body.encode()
            self.send_response(status)
            self.send_header('Content-Type', 'text/html' if kind == 'raw' else 'application/json')
            self.send_header('Content-Length', str(len(data) + (100 if kind == 'truncated' else 0)))
            self.end_headers()
            self.wfile.write(data)
            if kind == 'truncated':
                self.close_connection = True
        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            entry = {'t': time.monotonic(), 'method': 'GET', 'path': url.path,
                     'query': urllib.parse.parse_qsl(url.query),
                     'auth': self.headers.get('Authorization'),
                     'accept': self.headers.get('Accept')}
            log.append(entry)
            if url.path.endswith(':batchGet') and 'documents' in plan:
                # Per document, its answers in turn, the last one repeated;
                # done once each document asked again after its last one.
                def asked(doc):
                    return sum(1 for e in log
                               if e['path'] == f'/v4/spreadsheets/{doc}/values:batchGet')
                answers = plan['documents'][url.path.split('/')[3]]
                n = asked(url.path.split('/')[3])
                if all(asked(doc) > len(a) for doc, a in plan['documents'].items()):
                    done.set()
                self.answer(*answers[min(n, len(answers)) - 1])
                return
            if url.path.endswith(':batchGet'):
                status, body = plan['batch']
                if sum(1 for e in log if e['path'].endswith(':batchGet')) >= want:
                    done.set()
            else:
                status, body = plan['title']
            self.answer(status, body)
        def do_POST(self):
            length = int(self.headers.get('Content-Length', '0'))
            form = urllib.parse.parse_qs(self.rfile.read(length).decode())
            log.append({'t': time.monotonic(), 'method': 'POST', 'path': self.path,
                        'form': {k: v[0] for k, v in form.items()},
                        'type': self.headers.get('Content-Type')})
            self.answer(200, {'access_token': 'TOKEN-1', 'expires_in': 3600})

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(work, 'server.pem'), os.path.join(work, 'server.key'))
    for port in (443, 8443):
        server = http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
    env = dict(os.environ, PMQ_CONFIG=os.path.join(work, 'config.json'))
    if plan.get('trust', True):
        env['VORN_EXTRA_CA_CERTS'] = os.path.join(work, 'ca.pem')
    if plan.get('tty'):
        # The application's terminal: a pseudo-terminal whose output is
        # copied to the stdout file as it comes.
        import pty
        master, slave = pty.openpty()
        subprocess.run(['stty', 'cols', '200', 'rows', '40'], stdin=slave, check=True)
        env['TERM'] = 'xterm'
        app = subprocess.Popen([pellomar], cwd=work, env=env, stdin=slave,
                               stdout=slave, stderr=open(os.path.join(work, 'stderr'), 'wb'))
        os.close(slave)
        screen = open(os.path.join(work, 'stdout'), 'wb')
        def copy():
            while True:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    return
                if not data:
                    return
                screen.write(data)
                screen.flush()
        threading.Thread(target=copy, daemon=True).start()
    else:
        app = subprocess.Popen([pellomar], cwd=work, env=env, stdin=subprocess.DEVNULL,
                               stdout=open(os.path.join(work, 'stdout'), 'wb'),
                               stderr=open(os.path.join(work, 'stderr'), 'wb'))
    done.wait(plan.get('wait', 60))
    time.sleep(0.5)
    app.terminate()
    code = app.wait(30)
    json.dump({'log': log, 'code': code}, open(os.path.join(work, 'result.json'), 'w'))
''')


def openssl(*args, cwd):
    subprocess.run(['openssl', *args], cwd=cwd, check=True, capture_output=True)


# Binding a hosts file over /etc/hosts needs root in the namespace; CI runs
# as root.
@unittest.skipUnless(os.geteuid() == 0, 'needs root for unshare --net --mount')
class FakeService(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.certs = tempfile.mkdtemp()
        c = cls.certs
        openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2',
                '-subj', '/CN=Pellomar Test CA', '-keyout', 'ca.key', '-out',
                'ca.pem', cwd=c)
        with open(os.path.join(c, 'ext.cnf'), 'w') as f:
            f.write(f'subjectAltName=DNS:{HOST},DNS:tokens.test\n')
        openssl('req', '-newkey', 'rsa:2048', '-nodes', '-subj', f'/CN={HOST}',
                '-keyout', 'server.key', '-out', 'server.csr', cwd=c)
        openssl('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey',
                'ca.key', '-CAcreateserial', '-days', '2', '-extfile',
                'ext.cnf', '-out', 'server.pem', cwd=c)
        openssl('genpkey', '-algorithm', 'RSA', '-pkeyopt',
                'rsa_keygen_bits:2048', '-out', 'account.key', cwd=c)
        openssl('pkey', '-in', 'account.key', '-pubout', '-out', 'account.pub',
                cwd=c)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.certs)

    def run_case(self, config, plan, want=2):
        work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, work)
        for name in ('ca.pem', 'server.pem', 'server.key'):
            shutil.copy(os.path.join(self.certs, name), work)
        with open(os.path.join(work, 'hosts'), 'w') as f:
            f.write(f'127.0.0.1 localhost {HOST} tokens.test\n')
        with open(os.path.join(work, 'config.json'), 'w') as f:
            json.dump(config, f)
        with open(os.path.join(work, 'plan.json'), 'w') as f:
            json.dump(plan, f)
        with open(os.path.join(work, 'driver.py'), 'w') as f:
            f.write(DRIVER)
        subprocess.run(['unshare', '--net', '--mount', sys.executable,
                        os.path.join(work, 'driver.py'), work, PELLOMAR,
                        str(want)], check=True, timeout=180)
        with open(os.path.join(work, 'result.json')) as f:
            result = json.load(f)
        with open(os.path.join(work, 'stdout'), 'rb') as f:
            result['stdout'] = f.read()
        with open(os.path.join(work, 'stderr'), 'rb') as f:
            result['stderr'] = f.read()
        result['work'] = work
        return result

    def test_api_key_pull_writes_csv_at_the_configured_pace(self):
        config = {'apiKeys': [{'key': 'K1', 'rateLimitPerMinute': 120}],
                  'documents': [{'documentId': 'DOC', 'outputDir': 'out',
                                 'sheets': ['Sheet 1', 'A/B']}]}
        plan = {'title': [200, {'properties': {'title': 'Budget'}}],
                'batch': [200, {'valueRanges': [
                    {'values': [['a', 'say "hi"'], [1, '']]}, {}]}]}
        result = self.run_case(config, plan, want=4)
        batches = [e for e in result['log'] if e['path'].endswith(':batchGet')]
        self.assertGreaterEqual(len(batches), 4)
        self.assertEqual(batches[0]['path'], '/v4/spreadsheets/DOC/values:batchGet')
        self.assertEqual(batches[0]['query'],
                         [['ranges', 'Sheet 1'], ['ranges', 'A/B'], ['key', 'K1']])
        self.assertEqual(batches[0]['accept'], 'application/json')
        # 120 a minute less 5 % is 114: one request every 527 ms at most.
        # The fake sees arrivals, which carry each connection's latency; on a
        # loaded machine that varies by up to a few hundred milliseconds, so
        # one gap may come out much shorter than the client's was. No gap is
        # near zero (no two requests at once), and over several gaps the
        # latencies of the first and last arrival alone remain, spread thin.
        gaps = [b['t'] - a['t'] for a, b in zip(batches, batches[1:])]
        self.assertTrue(all(g >= 0.25 for g in gaps), gaps)
        self.assertGreaterEqual((batches[-1]['t'] - batches[0]['t']) /
                                (len(batches) - 1), 0.45, gaps)
        work = result['work']
        with open(os.path.join(work, 'out', 'Sheet 1.csv'), 'rb') as f:
            self.assertEqual(f.read(), b'"a","say ""hi"""\n"1",\n')
        with open(os.path.join(work, 'out', 'A_B.csv'), 'rb') as f:
            self.assertEqual(f.read(), b'')
        self.assertIn(b'Pellomar v2.1.11\n', result['stdout'])
        # Not a terminal: no clearing bytes, no status lines.
        self.assertNotIn(b'\x1b', result['stdout'])

    def test_an_answer_without_sheet_values_keeps_the_last_good_file(self):
        good = [200, {'valueRanges': [{'values': [['kept', 'n']]}]}]
        bad = [
            [200, '<html><body>Down for maintenance</body></html>', 'raw'],
            [200, '', 'raw'],
            [200, '{"valueRanges": [{"values": [["a"', 'raw'],
            [200, '{"valueRanges": [', 'truncated'],
            [200, None],
            [200, []],
            [200, 'values'],
            [200, {'spreadsheetId': 'X'}],
            [200, {'valueRanges': {'values': [['a']]}}],
            [200, {'valueRanges': ['a']}],
            [200, {'valueRanges': [{'values': ['a', 'b']}]}],
            [200, {'valueRanges': []}],
            [500, {'error': {'message': 'Backend Error'}}],
        ]
        documents = {f'D{i}': [good, answer] for i, answer in enumerate(bad)}
        config = {'apiKeys': [{'key': 'K1', 'rateLimitPerMinute': 600}],
                  'documents': [{'documentId': doc, 'outputDir': f'out-{doc}',
                                 'sheets': ['S']} for doc in documents]}
        plan = {'title': [200, {'properties': {'title': 'Budget'}}],
                'documents': documents, 'tty': True}
        result = self.run_case(config, plan)
        screen = result['stdout'].decode('utf-8', 'replace')
        for (doc, answers) in documents.items():
            with self.subTest(answer=answers[1]):
                with open(os.path.join(result['work'], f'out-{doc}', 'S.csv'), 'rb') as f:
                    self.assertEqual(f.read(), b'"kept","n"\n')
                self.assertIn(f'{doc}:S - failed: ', screen)
                # Saved once, for the good answer only.
                self.assertEqual(screen.count(f'Budget:S - saved to out-{doc}/S.csv'), 1)
        self.assertIn('failed: The spreadsheet service answered 200 without sheet '
                      'values: the body is not a JSON object ("<html>', screen)
        self.assertIn('failed: The spreadsheet service answered 200 without sheet '
                      'values: the `values` of a value range are not a list of rows', screen)
        self.assertIn('failed: The spreadsheet service answered 200 without sheet '
                      'values: the body has 0 value ranges for 1 sheet', screen)
        # No temporary file is left beside a kept one.
        for doc in documents:
            self.assertEqual(os.listdir(os.path.join(result['work'], f'out-{doc}')), ['S.csv'])

    def test_status_lines_on_a_terminal(self):
        config = {'apiKeys': ['K1'],
                  'documents': [{'documentId': 'DOC', 'outputDir': 'out',
                                 'sheets': ['Sheet 1', 'Bad\x1b[2Jname']}]}
        plan = {'title': [200, {'properties': {'title': 'Budget'}}],
                'batch': [200, {'valueRanges': [{'values': [['x']]}, {}]}],
                'tty': True}
        result = self.run_case(config, plan, want=2)
        screen = result['stdout']
        # The screen is cleared, and the block of status lines is drawn once
        # and then rewritten in place from the saved cursor position.
        self.assertIn(b'\x1b[s', screen)
        self.assertIn(b'\x1b[u', screen)
        self.assertIn(b'DOC:Sheet 1 - pending', screen)
        self.assertRegex(screen, rb'Budget:Sheet 1 - saved to out/Sheet 1\.csv '
                                 rb'\(updated \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\)')
        # The second line is reached by moving down from the saved position.
        self.assertIn(b'\x1b[u\x1b[1B\x1b[1G\x1b[2KBudget:Bad?[2Jname - saved', screen)
        # A control sequence inside a sheet name never reaches the terminal.
        self.assertNotIn(b'\x1b[2Jname', screen)

    def test_service_account_token_is_signed_and_used(self):
        with open(os.path.join(self.certs, 'account.key')) as f:
            key = f.read()
        work_creds = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, work_creds)
        creds = os.path.join(work_creds, 'sa.json')
        with open(creds, 'w') as f:
            json.dump({'client_email': 'bot@test', 'private_key': key,
                       'token_uri': 'https://tokens.test:8443/token'}, f)
        config = {'serviceAccounts': [creds],
                  'documents': [{'documentId': 'DOC', 'outputDir': 'out',
                                 'sheets': ['S']}]}
        plan = {'title': [404, {'error': {'message':
                                          'Requested entity was not found.'}}],
                'batch': [404, {'error': {'message':
                                          'Requested entity was not found.'}}]}
        result = self.run_case(config, plan, want=1)
        posts = [e for e in result['log'] if e['method'] == 'POST']
        self.assertTrue(posts)
        form = posts[0]['form']
        self.assertEqual(form['grant_type'],
                         'urn:ietf:params:oauth:grant-type:jwt-bearer')
        header, claims, signature = form['assertion'].split('.')
        pad = lambda s: s + '=' * (-len(s) % 4)
        body = json.loads(base64.urlsafe_b64decode(pad(claims)))
        self.assertEqual(body['aud'], 'https://tokens.test:8443/token')
        self.assertEqual(body['iss'], 'bot@test')
        self.assertEqual(body['exp'] - body['iat'], 3600)
        sig = os.path.join(work_creds, 'sig')
        data = os.path.join(work_creds, 'data')
        with open(sig, 'wb') as f:
            f.write(base64.urlsafe_b64decode(pad(signature)))
        with open(data, 'w') as f:
            f.write(f'{header}.{claims}')
        verify = subprocess.run(
            ['openssl', 'dgst', '-sha256', '-verify',
             os.path.join(self.certs, 'account.pub'), '-signature', sig, data],
            capture_output=True)
        self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
        gets = [e for e in result['log'] if e['method'] == 'GET']
        self.assertTrue(all(e['auth'] == 'Bearer TOKEN-1' for e in gets))
        self.assertIn(b'Failed to load title for DOC: Requested entity was '
                      b'not found.', result['stderr'])

    def test_without_the_ca_no_request_reaches_the_fake(self):
        config = {'apiKeys': ['K1'],
                  'documents': [{'documentId': 'DOC', 'sheets': ['S']}]}
        plan = {'title': [200, {}], 'batch': [200, {}], 'trust': False,
                'wait': 5}
        result = self.run_case(config, plan, want=1)
        self.assertEqual(result['log'], [])


if __name__ == '__main__':
    unittest.main()
