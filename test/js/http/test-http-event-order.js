'use strict';
// The order in which a server's request and response report their events,
// for requests with and without bodies, pipelined on one connection, and
// read in each of the ways a handler may read; also ticks and timers the
// handler queues. The parser finishes a request without a body in the
// same call that reports its headers: none of this may move.
const assert = require('assert');
const http = require('http');
const net = require('net');

function run(raw, count, handler) {
  return new Promise((resolve, reject) => {
    const log = [];
    let n = 0;
    const server = http.createServer((req, res) => {
      const id = n++;
      const note = (what) => log.push(`${id} ${what}`);
      note(`request complete=${req.complete}`);
      for (const e of ['end', 'close', 'aborted']) req.on(e, () => note(`req ${e} complete=${req.complete}`));
      for (const e of ['finish', 'close', 'prefinish']) res.on(e, () => note(`res ${e}`));
      process.nextTick(() => note('tick'));
      queueMicrotask(() => note('microtask'));
      setImmediate(() => note('immediate'));
      handler(req, res, note);
    });
    server.listen(0, '127.0.0.1', () => {
      const socket = net.connect(server.address().port, '127.0.0.1', () => socket.end(raw));
      let answers = '';
      socket.setEncoding('latin1');
      socket.on('data', (d) => { answers += d; });
      socket.on('close', () => {
        server.close();
        const statusLines = answers.match(/HTTP\/1\.1 \d+/g) || [];
        if (statusLines.length !== count) reject(new Error(`answers: ${answers}`));
        else resolve(log);
      });
    });
  });
}

const get = 'GET / HTTP/1.1\r\nHost: x\r\n\r\n';
const emptyPost = 'POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n';
const bodyPost = 'POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc';
const emptyChunked = 'POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n';
const old = 'GET / HTTP/1.0\r\n\r\n';

const answer = (req, res) => res.end('ok');
const readThenAnswer = (req, res, note) => {
  req.on('data', (d) => note(`data ${d}`));
  req.on('end', () => res.end('ok'));
};
const readableThenAnswer = (req, res, note) => {
  req.on('readable', () => {
    let chunk;
    while ((chunk = req.read()) !== null) note(`read ${chunk}`);
    note('readable');
  });
  req.on('end', () => res.end('ok'));
};
const syncReadThenAnswer = (req, res, note) => {
  note(`read ${req.read()}`);
  req.on('readable', () => note('readable'));
  res.end('ok');
};

// One request answered at once, whatever its body looked like.
const oneExchange = [
  '0 request complete=false', '0 res prefinish', '0 tick', '0 res finish', '0 res close',
  '0 req end complete=true', '0 req close complete=true', '0 microtask', '0 immediate',
];

const cases = [
  // [name, bytes sent, answers, handler, expected log]
  ['get', get, 1, answer, oneExchange],
  ['empty post', emptyPost, 1, answer, oneExchange],
  ['post with a body', bodyPost, 1, answer, oneExchange],
  ['empty chunked post', emptyChunked, 1, answer, oneExchange],
  ['http/1.0', old, 1, answer, oneExchange],
  ['pipelined', get + emptyPost + get, 3, answer, [
    '0 request complete=false', '0 res prefinish', '1 request complete=false',
    '2 request complete=false', '0 tick', '1 res prefinish', '0 res finish', '1 tick', '2 tick',
    '0 res close', '2 res prefinish', '1 res finish', '0 req end complete=true', '1 res close',
    '2 res finish', '1 req end complete=true', '2 res close', '0 req close complete=true',
    '2 req end complete=true', '1 req close complete=true', '2 req close complete=true',
    '0 microtask', '1 microtask', '2 microtask', '0 immediate', '1 immediate', '2 immediate',
  ]],
  ['pipelined, read to their ends', bodyPost + get + bodyPost, 3, readThenAnswer, [
    '0 request complete=false', '1 request complete=false', '2 request complete=false',
    '0 tick', '0 data abc', '1 tick', '2 tick', '2 data abc', '0 req end complete=true',
    '0 res prefinish', '1 req end complete=true', '2 req end complete=true',
    // A request read to its end closes after its own answer, however
    // long that waits for the ones before it.
    '1 res prefinish', '0 res finish', '0 res close', '2 res prefinish', '1 res finish',
    '0 req close complete=true', '1 res close', '2 res finish', '1 req close complete=true',
    '2 res close', '2 req close complete=true', '0 microtask', '1 microtask', '2 microtask',
    '0 immediate', '1 immediate', '2 immediate',
  ]],
  ['get read to its end', get, 1, readThenAnswer, [
    '0 request complete=false', '0 tick', '0 req end complete=true', '0 res prefinish',
    '0 res finish', '0 res close', '0 req close complete=true', '0 microtask', '0 immediate',
  ]],
  ['post read to its end', bodyPost, 1, readThenAnswer, [
    '0 request complete=false', '0 tick', '0 data abc', '0 req end complete=true',
    '0 res prefinish', '0 res finish', '0 res close', '0 req close complete=true',
    '0 microtask', '0 immediate',
  ]],
  ['get read in paused mode', get, 1, readableThenAnswer, [
    '0 request complete=false', '0 tick', '0 readable', '0 req end complete=true',
    '0 res prefinish', '0 res finish', '0 res close', '0 req close complete=true',
    '0 microtask', '0 immediate',
  ]],
  ['get read at once', get, 1, syncReadThenAnswer, [
    '0 request complete=false', '0 read null', '0 res prefinish', '0 readable', '0 tick',
    '0 res finish', '0 res close', '0 microtask', '0 immediate',
  ]],
];

(async () => {
  for (const [name, raw, count, handler, expected] of cases) {
    const log = await run(raw, count, handler);
    assert.deepStrictEqual(log, expected, `${name}:\n${JSON.stringify(log, null, 1)}`);
  }
  console.log('ok');
})();
