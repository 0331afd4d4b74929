'use strict';

// TLS over a socket the caller made and that is still connecting (a
// proxy's tunnel, an agent's createConnection, a unix socket): the
// handshake runs once the socket connects, and a socket that fails to
// connect fails the TLS socket ('error' there), never the process. The
// peers are this runtime's HTTPS server and `openssl s_server -www`; each
// case sends one request and reads the status line of the answer.

const assert = require('assert');
const { execFileSync, spawn } = require('child_process');
const fs = require('fs');
const https = require('https');
const net = require('net');
const os = require('os');
const path = require('path');
const tls = require('tls');

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tls-connecting-'));
const keyFile = path.join(tmp, 'key.pem');
const certFile = path.join(tmp, 'cert.pem');
execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt',
                         'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', keyFile,
                         '-out', certFile, '-subj', '/CN=localhost', '-days', '1'],
             { stdio: 'ignore' });
const credentials = { key: fs.readFileSync(keyFile), cert: fs.readFileSync(certFile) };
const request = 'GET / HTTP/1.0\r\n\r\n';
const okStatus = /^HTTP\/1\.[01] 200/;

// Sends the request over `secure` and resolves with what came back, or
// with the error the TLS socket reported.
function exchange(secure) {
  return new Promise((resolve) => {
    let got = '';
    secure.setEncoding('latin1');
    secure.on('data', (d) => got += d);
    secure.on('end', () => resolve({ got }));
    secure.on('error', (error) => resolve({ error }));
    secure.write(request);
  });
}

function agentGet(port, socketFor) {
  return new Promise((resolve) => {
    const agent = new https.Agent({ rejectUnauthorized: false });
    agent.createConnection = (options) => tls.connect({ ...options, socket: socketFor() });
    https.get({ host: '127.0.0.1', port, agent }, (res) => {
      res.resume();
      res.on('end', () => resolve({ got: `HTTP/1.1 ${res.statusCode}` }));
    }).on('error', (error) => resolve({ error }));
  });
}

// A TLS server over a socket still connecting to a plain listener whose
// connections play the TLS client.
function serverSideOverConnecting() {
  const listener = net.createServer((plain) => {
    const client = tls.connect({ socket: plain, rejectUnauthorized: false });
    client.on('error', () => {});
    client.end('hello');
  });
  return new Promise((resolve) => listener.listen(0, '127.0.0.1', () => {
    const secure = new tls.TLSSocket(net.connect(listener.address().port, '127.0.0.1'), {
      isServer: true,
      secureContext: tls.createSecureContext(credentials),
    });
    let got = '';
    secure.on('data', (d) => got += d);
    secure.on('end', () => {
      secure.end();
      listener.close();
      resolve({ got: got === 'hello' ? 'HTTP/1.0 200 (server side)' : got });
    });
    secure.on('error', (error) => {
      listener.close();
      resolve({ error });
    });
  }));
}

function closedPort() {
  return new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function opensslServer() {
  const proc = spawn('openssl', ['s_server', '-accept', '127.0.0.1:0', '-www',
                                 '-cert', certFile, '-key', keyFile],
                     { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let seen = '';
    proc.stdout.setEncoding('latin1');
    proc.stdout.on('data', function onData(d) {
      seen += d;
      const m = /ACCEPT .*:(\d+)\s*\n/.exec(seen);
      if (m) {
        proc.stdout.off('data', onData);
        proc.stdout.resume();
        resolve({ port: Number(m[1]), proc });
      }
    });
    proc.on('exit', () => reject(new Error('s_server did not start: ' + seen)));
  });
}

async function main() {
  const pipePath = path.join(tmp, 'server.sock');
  const server = https.createServer(credentials, (req, res) => res.end('hi'));
  const pipeServer = https.createServer(credentials, (req, res) => res.end('hi'));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  await new Promise((resolve) => pipeServer.listen(pipePath, resolve));
  const ossl = await opensslServer();
  const port = server.address().port;
  const refused = await closedPort();
  const tcp = (p) => () => net.connect(p, '127.0.0.1');
  const overSocket = (socketFor) => () =>
    exchange(tls.connect({ socket: socketFor(), rejectUnauthorized: false }));

  const cases = [
    ['tls.connect over a connecting TCP socket', overSocket(tcp(port)), okStatus],
    ['the same against openssl', overSocket(tcp(ossl.port)), okStatus],
    ['tls.connect over a connecting unix socket',
     overSocket(() => net.connect(pipePath)), okStatus],
    ['an agent createConnection socket', () => agentGet(port, tcp(port)), okStatus],
    ['the same against openssl', () => agentGet(ossl.port, tcp(ossl.port)), okStatus],
    ['new TLSSocket server side over a connecting socket', serverSideOverConnecting, okStatus],
    ['a refused TCP connect', overSocket(tcp(refused)), 'ECONNREFUSED'],
    ['a unix socket with no listener',
     overSocket(() => net.connect(path.join(tmp, 'none.sock'))), 'ENOENT'],
    ['an agent socket refused', () => agentGet(refused, tcp(refused)), 'ECONNREFUSED'],
  ];
  for (const [name, run, expected] of cases) {
    const { got, error } = await run();
    if (typeof expected === 'string') {
      assert.strictEqual(error?.code, expected, `${name}: ${error ?? got}`);
    } else {
      assert.ifError(error);
      assert.match(got, expected, name);
    }
  }
  ossl.proc.removeAllListeners('exit');
  ossl.proc.kill();
  server.close();
  pipeServer.close();
  fs.rmSync(tmp, { recursive: true, force: true });
  console.log('ok', cases.length);
}

main();
