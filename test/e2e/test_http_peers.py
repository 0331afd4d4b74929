"""The HTTP modules against peers written elsewhere, over loopback: curl
and Python's http.client as clients of a vorn server (keep-alive, chunked
upload, HTTP/1.0, 100-continue), and a vorn client against Python's
http.server (keep-alive agent, JSON and form bodies, status codes)."""
import http.client
import http.server
import json
import shutil
import subprocess
import threading
import unittest

from vorn_e2e import VORN, run


def http_module_written():
    return run('-e', "require('http').createServer()").returncode == 0


HTTP = http_module_written()
CURL = shutil.which('curl')

ECHO_SERVER = r"""
const http = require('http');
const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (d) => chunks.push(d));
  req.on('end', () => {
    const body = Buffer.concat(chunks);
    res.setHeader('Content-Type', 'application/json');
    res.end(JSON.stringify({
      method: req.method, url: req.url, version: req.httpVersion,
      bytes: body.length, sum: body.reduce((a, b) => (a + b) % 65536, 0),
      te: req.headers['transfer-encoding'] || null,
      port: req.socket.remotePort,
    }));
  });
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
process.stdin.on('data', () => {});
process.stdin.on('end', () => { server.close(); server.closeAllConnections(); });
"""


@unittest.skipUnless(HTTP, 'the http module is not built yet')
class VornServerTest(unittest.TestCase):
    def setUp(self):
        self.proc = subprocess.Popen([VORN, '-e', ECHO_SERVER], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(self.stop)
        line = self.proc.stdout.readline()
        if not line:
            raise AssertionError(self.proc.stderr.read().decode())
        self.port = int(line)
        self.base = f'http://127.0.0.1:{self.port}'

    def stop(self):
        self.proc.stdin.close()
        try:
            self.assertEqual(self.proc.wait(timeout=20), 0)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise

    def curl(self, *args, data=None):
        proc = subprocess.run([CURL, '-sS', '--max-time', '20', *args], input=data,
                              capture_output=True, timeout=30)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return proc

    @unittest.skipUnless(CURL, 'curl is not installed')
    def test_curl_keep_alive_upload_and_old_versions(self):
        proc = self.curl('-v', f'{self.base}/a', f'{self.base}/b')
        self.assertIn(b'Re-using existing connection', proc.stderr)
        first, second = proc.stdout.replace(b'}{', b'}\n{').splitlines()
        self.assertEqual(json.loads(first)['port'], json.loads(second)['port'])

        payload = bytes(range(256)) * 1000
        cases = [
            # (curl arguments, expected transfer-encoding, expected version)
            (['-H', 'Transfer-Encoding: chunked', '--data-binary', '@-'], 'chunked', '1.1'),
            (['-H', 'Expect: 100-continue', '--data-binary', '@-'], None, '1.1'),
            (['--http1.0', '--data-binary', '@-'], None, '1.0'),
        ]
        for args, te, version in cases:
            with self.subTest(args=args):
                proc = self.curl('-v', *args, f'{self.base}/up', data=payload)
                echo = json.loads(proc.stdout)
                self.assertEqual(echo['bytes'], len(payload))
                self.assertEqual(echo['sum'], sum(payload) % 65536)
                self.assertEqual(echo['te'], te)
                self.assertEqual(echo['version'], version)
                if 'Expect: 100-continue' in args:
                    self.assertIn(b'HTTP/1.1 100 Continue', proc.stderr)
                if version == '1.0':
                    self.assertIn(b'Connection: close', proc.stderr)

    def test_python_client_pipelines_on_one_connection(self):
        conn = http.client.HTTPConnection('127.0.0.1', self.port, timeout=20)
        ports = set()
        for method, path, body in [('GET', '/x', None), ('POST', '/y', b'abc'),
                                   ('PUT', '/z', b''), ('DELETE', '/w', None)]:
            conn.request(method, path, body=body)
            res = conn.getresponse()
            self.assertEqual(res.status, 200)
            echo = json.loads(res.read())
            self.assertEqual((echo['method'], echo['url']), (method, path))
            self.assertEqual(echo['bytes'], len(body or b''))
            ports.add(echo['port'])
        self.assertEqual(len(ports), 1)
        conn.close()


class EchoHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    connections = set()

    def answer(self):
        length = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(length)
        EchoHandler.connections.add(self.client_address)
        status = int(self.headers.get('X-Status') or 200)
        reply = json.dumps({'method': self.command, 'path': self.path,
                            'type': self.headers.get('Content-Type'),
                            'body': body.decode()}).encode()
        self.send_response(status)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    do_GET = do_POST = do_PUT = answer

    def log_message(self, *args):
        pass


CLIENT = r"""
const http = require('http');
const port = Number(process.argv[1]);
const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
const cases = [
  ['GET', '/get?q=1', null, null, 200],
  ['POST', '/json', 'application/json', JSON.stringify({ k: [1, 'v'] }), 201],
  ['POST', '/form', 'application/x-www-form-urlencoded', 'a=1&b=x%20y', 400],
  ['PUT', '/put', 'text/plain', 'plain', 503],
];
(async () => {
  for (const [method, path, type, body, status] of cases) {
    const headers = { 'X-Status': String(status) };
    if (type) headers['Content-Type'] = type;
    const reply = await new Promise((resolve, reject) => {
      const req = http.request({ host: '127.0.0.1', port, method, path, headers, agent,
                                 timeout: 20000 }, (res) => {
        let text = '';
        res.setEncoding('utf8');
        res.on('data', (d) => { text += d; });
        res.on('end', () => resolve({ status: res.statusCode, echo: JSON.parse(text) }));
      });
      req.on('timeout', () => req.destroy(new Error('timed out')));
      req.on('error', reject);
      req.end(body ?? undefined);
    });
    console.log(JSON.stringify(reply));
  }
  agent.destroy();
})();
"""


@unittest.skipUnless(HTTP, 'the http module is not built yet')
class VornClientTest(unittest.TestCase):
    def test_client_against_python_server(self):
        server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), EchoHandler)
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        self.addCleanup(thread.join, 10)
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        EchoHandler.connections.clear()

        proc = run('-e', CLIENT, str(server.server_address[1]), timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        replies = [json.loads(line) for line in proc.stdout.splitlines()]
        self.assertEqual([r['status'] for r in replies], [200, 201, 400, 503])
        self.assertEqual(replies[1]['echo']['body'], '{"k":[1,"v"]}')
        self.assertEqual(replies[2]['echo']['type'], 'application/x-www-form-urlencoded')
        self.assertEqual(replies[2]['echo']['body'], 'a=1&b=x%20y')
        self.assertEqual(replies[0]['echo']['path'], '/get?q=1')
        # The keep-alive agent used one connection for all four.
        self.assertEqual(len(EchoHandler.connections), 1)


if __name__ == '__main__':
    unittest.main()
