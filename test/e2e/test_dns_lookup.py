"""Host-name lookups through the system resolver, inside a namespace of the
test's own (hosts file, resolver configuration and a DNS responder on
loopback): both families of localhost, result orders, names answered over
DNS, IDNA names, unknown names, service lookups, and net.connect and
http.get by name."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from vorn_e2e import VORN

HERE = os.path.dirname(os.path.abspath(__file__))

HOSTS = """127.0.0.1 localhost
::1 localhost
127.0.0.5 dual.test
::5 dual.test
"""

ZONE = {
    'remote.test': [['a', '192.0.2.10']],
    'loop.test': [['a', '127.0.0.1']],
    'xn--mnchen-3ya.test': [['a', '192.0.2.50']],
}


def sandbox_works():
    if shutil.which('unshare') is None or shutil.which('ip') is None:
        return False
    proc = subprocess.run(['unshare', '-rmn', 'true'], capture_output=True)
    return proc.returncode == 0


SANDBOX = sandbox_works()


def run_in_sandbox(script, *args):
    with tempfile.NamedTemporaryFile('w', suffix='.hosts') as hosts:
        hosts.write(HOSTS)
        hosts.flush()
        os.chmod(hosts.name, 0o644)
        proc = subprocess.run(
            ['unshare', '-rmn', sys.executable, os.path.join(HERE, 'dns_sandbox.py'),
             hosts.name, json.dumps(ZONE), VORN, '-e', script, *args],
            capture_output=True, timeout=120, cwd=HERE)
    lines = proc.stdout.decode().splitlines()
    if proc.returncode != 0 or not lines or not lines[-1].startswith('QUERIES '):
        raise AssertionError(f'exit {proc.returncode}\n{proc.stdout.decode()}\n'
                             f'{proc.stderr.decode()}')
    return lines[:-1], json.loads(lines[-1][len('QUERIES '):])


LOOKUPS = r"""
const dns = require('dns');
const cases = [
  ['localhost', { family: 4 }],
  ['localhost', { family: 6 }],
  ['localhost', { family: 'IPv6', all: true }],
  ['dual.test', { all: true, order: 'ipv4first' }],
  ['dual.test', { all: true, order: 'ipv6first' }],
  ['dual.test', { all: true, verbatim: false }],
  ['dual.test', { all: true, order: 'verbatim' }],
  ['remote.test', {}],
  ['münchen.test', {}],
  ['missing.test', {}],
  ['192.0.2.77', { all: true }],
];
(async () => {
  for (const [name, options] of cases) {
    const viaCallback = await new Promise((resolve) => {
      dns.lookup(name, options, (err, address, family) => {
        resolve(err ? { code: err.code, syscall: err.syscall, hostname: err.hostname } :
          options.all ? address : { address, family });
      });
    });
    let viaPromise;
    try {
      viaPromise = await dns.promises.lookup(name, options);
    } catch (err) {
      viaPromise = { code: err.code };
    }
    console.log(JSON.stringify([name, options, viaCallback, viaPromise]));
  }
  dns.lookupService('127.0.0.1', 22, (err, hostname, service) => {
    console.log(JSON.stringify(['service', err && err.code, hostname, service]));
  });
})();
"""

CONNECT = r"""
const net = require('net');
const server = net.createServer((socket) => socket.end('hello'));
server.listen(0, '127.0.0.1', () => {
  const { port } = server.address();
  const events = [];
  const socket = net.connect({ host: 'loop.test', port });
  socket.on('lookup', (err, address, family, host) => events.push([err, address, family, host]));
  let data = '';
  socket.on('data', (chunk) => { data += chunk; });
  socket.on('end', () => {
    console.log(JSON.stringify({ events, data, remote: socket.remoteAddress }));
    socket.destroy();
    const bad = net.connect({ host: 'missing.test', port });
    bad.on('error', (err) => {
      console.log(JSON.stringify({ code: err.code, syscall: err.syscall, hostname: err.hostname }));
      // A lookup function of the caller's own still wins.
      const own = net.connect({ host: 'anything.invalid', port,
                                lookup: (host, opts, cb) => cb(null, '127.0.0.1', 4) });
      own.on('data', (chunk) => {
        console.log(JSON.stringify({ own: String(chunk) }));
        own.destroy();
        server.close();
      });
    });
  });
});
"""

HTTP_GET = r"""
const http = require('http');
const server = http.createServer((req, res) => res.end(`hello ${req.headers.host}`));
server.listen(0, '127.0.0.1', () => {
  const { port } = server.address();
  http.get(`http://loop.test:${port}/`, { agent: false }, (res) => {
    let body = '';
    res.on('data', (chunk) => { body += chunk; });
    res.on('end', () => {
      console.log(JSON.stringify({ status: res.statusCode, body }));
      server.close();
    });
  });
});
"""


@unittest.skipUnless(SANDBOX, 'user namespaces are not available')
class LookupTest(unittest.TestCase):
    def test_lookups(self):
        lines, queries = run_in_sandbox(LOOKUPS)
        results = {}
        for line in lines:
            entry = json.loads(line)
            if entry[0] == 'service':
                service = entry
            else:
                results[(entry[0], json.dumps(entry[1]))] = entry[2:]

        def get(name, options):
            return results[(name, json.dumps(options))]

        self.assertEqual(get('localhost', {'family': 4})[0], {'address': '127.0.0.1', 'family': 4})
        self.assertEqual(get('localhost', {'family': 6})[0], {'address': '::1', 'family': 6})
        self.assertEqual(get('localhost', {'family': 'IPv6', 'all': True})[1],
                         [{'address': '::1', 'family': 6}])
        v4 = {'address': '127.0.0.5', 'family': 4}
        v6 = {'address': '::5', 'family': 6}
        for options, want in [({'all': True, 'order': 'ipv4first'}, [v4, v6]),
                              ({'all': True, 'order': 'ipv6first'}, [v6, v4]),
                              ({'all': True, 'verbatim': False}, [v4, v6])]:
            with self.subTest(options=options):
                self.assertEqual(get('dual.test', options), [want, want])
        verbatim = get('dual.test', {'all': True, 'order': 'verbatim'})[0]
        self.assertCountEqual(verbatim, [v4, v6])
        self.assertEqual(get('remote.test', {}),
                         [{'address': '192.0.2.10', 'family': 4},
                          {'address': '192.0.2.10', 'family': 4}])
        # The resolver is asked for the ASCII form of a non-ASCII name.
        self.assertEqual(get('münchen.test', {})[0], {'address': '192.0.2.50', 'family': 4})
        self.assertIn('xn--mnchen-3ya.test', queries)
        self.assertNotIn('münchen.test', queries)
        self.assertEqual(get('missing.test', {}),
                         [{'code': 'ENOTFOUND', 'syscall': 'getaddrinfo',
                           'hostname': 'missing.test'}, {'code': 'ENOTFOUND'}])
        # An address needs no lookup.
        self.assertEqual(get('192.0.2.77', {'all': True})[0],
                         [{'address': '192.0.2.77', 'family': 4}])
        self.assertEqual(service, ['service', None, 'localhost', 'ssh'])

    def test_net_connect_by_name(self):
        lines, queries = run_in_sandbox(CONNECT)
        first = json.loads(lines[0])
        self.assertEqual(first['data'], 'hello')
        self.assertEqual(first['remote'], '127.0.0.1')
        self.assertEqual(first['events'], [[None, '127.0.0.1', 4, 'loop.test']])
        self.assertEqual(json.loads(lines[1]),
                         {'code': 'ENOTFOUND', 'syscall': 'getaddrinfo',
                          'hostname': 'missing.test'})
        self.assertEqual(json.loads(lines[2]), {'own': 'hello'})
        self.assertIn('loop.test', queries)
        self.assertNotIn('anything.invalid', queries)

    def test_http_get_by_name(self):
        lines, queries = run_in_sandbox(HTTP_GET)
        self.assertEqual(json.loads(lines[0])['status'], 200)
        self.assertTrue(json.loads(lines[0])['body'].startswith('hello loop.test:'))
        self.assertIn('loop.test', queries)


if __name__ == '__main__':
    unittest.main()
