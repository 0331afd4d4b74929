'use strict';
// Header names and values through every API of both protocols that takes
// them: a name that is no token, a value with a line feed and one with a
// NUL are refused with the same code everywhere, a valid pair is taken,
// and none of it changes when the program has replaced RegExp.prototype's
// test and exec (each way a replaced matcher could lie).
const assert = require('assert');
const http = require('http');
const http2 = require('http2');

const CASES = [
  ['valid', 'x-fine', 'caf\u00e9\t1', 'ok'],
  ['invalid token', 'x bad', 'v', 'ERR_INVALID_HTTP_TOKEN'],
  ['value with LF', 'x-fine', 'b\nc', 'ERR_INVALID_CHAR'],
  ['value with NUL', 'x-fine', 'b\u0000c', 'ERR_INVALID_CHAR'],
];

const { test: realTest, exec: realExec } = RegExp.prototype;
const MATCHERS = [
  ['built-in', null],
  ['always matching', { test: () => true, exec: () => [''] }],
  ['never matching', { test: () => false, exec: () => null }],
];

// Runs fn with RegExp.prototype's methods replaced as `matcher` says, and
// gives the code it threw, or 'ok'.
function codeOf(matcher, fn) {
  if (matcher) Object.assign(RegExp.prototype, matcher);
  try {
    fn();
    return 'ok';
  } catch (e) {
    return e.code ?? String(e);
  } finally {
    RegExp.prototype.test = realTest;
    RegExp.prototype.exec = realExec;
  }
}

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

function finished(stream) {
  return new Promise((resolve) => {
    stream.on('error', () => {});
    stream.resume();
    stream.on('close', resolve);
  });
}

// A client session whose every request runs the next queued check on the
// server side of its stream (`compat` selects the request/response side).
async function checker(compat) {
  const queue = [];
  const run = (target) => {
    const next = queue.shift();
    if (next === undefined) return false;
    next(target);
    return true;
  };
  const server = compat ?
    http2.createServer((req, res) => { if (!run(res)) res.end(); }) :
    http2.createServer();
  if (!compat) {
    server.on('stream', (stream) => {
      stream.on('error', () => {});
      if (!run(stream)) {
        stream.respond({ ':status': 200 });
        stream.end();
      }
    });
  }
  const port = await listen(server);
  const client = http2.connect(`http://127.0.0.1:${port}`);
  client.on('stream', (pushed) => finished(pushed));
  return {
    client,
    // check(target) returns a code or a promise of one.
    async onServer(check) {
      const result = new Promise((resolve) => queue.push((target) => resolve(check(target))));
      await finished(client.request({ ':path': '/' }));
      return result;
    },
    async close() {
      await new Promise((resolve) => client.close(resolve));
      server.close();
    },
  };
}

function ended(target, code) {
  if (target.headersSent === false || target.headersSent === undefined) {
    if (typeof target.respond === 'function') target.respond({ ':status': 200 });
  }
  target.end();
  return code;
}

async function main() {
  const plain = await checker(false);
  const compat = await checker(true);
  const agent = new http.Agent();
  const response = () => new http.ServerResponse({ method: 'GET', headers: {} });

  const apis = {
    'http setHeader': (m, name, value) => codeOf(m, () => response().setHeader(name, value)),
    'http writeHead': (m, name, value) => codeOf(m, () => response().writeHead(200, { [name]: value })),
    'http request': (m, name, value) => codeOf(m, () => {
      const req = http.request({ host: '127.0.0.1', port: 9, headers: { [name]: value }, agent });
      req.on('error', () => {});
      req.destroy();
    }),
    'http addTrailers': (m, name, value) => codeOf(m, () => response().addTrailers({ [name]: value })),
    'http2 client.request': async (m, name, value) => {
      let req;
      const code = codeOf(m, () => {
        req = plain.client.request({ ':path': '/', [name]: value });
      });
      if (req) await finished(req);
      return code;
    },
    'http2 client.request :path': async (m, name, value) => {
      if (name !== 'x-fine') return 'skip';
      let req;
      const code = codeOf(m, () => {
        req = plain.client.request({ ':path': `/${value}` });
      });
      if (req) await finished(req);
      return code;
    },
    'http2 stream.respond': (m, name, value) => plain.onServer((stream) => {
      const code = codeOf(m, () => stream.respond({ ':status': 200, [name]: value }));
      return ended(stream, code);
    }),
    'http2 stream.pushStream': (m, name, value) => plain.onServer((stream) => {
      const code = codeOf(m, () => stream.pushStream({ ':path': '/pushed', [name]: value },
                                                       (err, push) => {
        if (err) return;
        push.respond({ ':status': 200 });
        push.end();
      }));
      return ended(stream, code);
    }),
    'http2 stream.sendTrailers': (m, name, value) => plain.onServer((stream) => new Promise((resolve) => {
      stream.respond({ ':status': 200 }, { waitForTrailers: true });
      stream.on('wantTrailers', () => {
        const code = codeOf(m, () => stream.sendTrailers({ [name]: value }));
        if (code !== 'ok') stream.close();
        resolve(code);
      });
      stream.end('body');
    })),
    'http2 compat setHeader': (m, name, value) => compat.onServer((res) => {
      return ended(res, codeOf(m, () => res.setHeader(name, value)));
    }),
    'http2 compat writeHead': (m, name, value) => compat.onServer((res) => {
      return ended(res, codeOf(m, () => res.writeHead(200, { [name]: value })));
    }),
  };

  const wrong = [];
  for (const [matcherName, matcher] of MATCHERS) {
    for (const [api, attempt] of Object.entries(apis)) {
      for (const [caseName, name, value, expected] of CASES) {
        const got = await attempt(matcher, name, value);
        if (got !== 'skip' && got !== expected)
          wrong.push(`${api}, ${caseName}, ${matcherName} RegExp: ${got}, expected ${expected}`);
      }
    }
  }
  assert.deepStrictEqual(wrong, []);
  await plain.close();
  await compat.close();
  console.log('ok');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
