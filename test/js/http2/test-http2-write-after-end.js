'use strict';
// A write after end() is refused, and nothing else changes: what was
// written before the end reaches the peer, the stream ends and closes on
// both sides, and both sessions close once the client closes its own.
// Each way of writing after the end runs on a server stream, a client
// stream and (where it has one) a compat response, with and without an
// 'error' listener, each on its own server and connection.
const assert = require('assert');
const http2 = require('http2');

// Each writes 'hello' and ends, then writes once more; `heard` takes what
// the refused write reports to its callback.
const ways = {
  'write after end(chunk)': (s, heard) => { s.end('hello'); s.write('x', heard); },
  'write behind a queued write': (s, heard) => { s.write('he'); s.end('llo'); s.write('x', heard); },
  'write after end()': (s, heard) => { s.write('hello'); s.end(); s.write(Buffer.from('x'), heard); },
  'write without a callback': (s) => { s.write('he'); s.end('llo'); s.write('x'); },
  'end(chunk) after end': (s, heard) => { s.write('he'); s.end('llo'); s.end('x', heard); },
};
const withCallback = (way) => way !== 'write without a callback';

// Runs one case; answers what each side saw.
function run(side, way, listen) {
  return new Promise((resolve) => {
    const seen = { body: '', heard: [], errors: [], closes: [], rstCode: undefined };
    const heard = (error) => seen.heard.push(error?.code);
    const write = (writable) => {
      if (listen) writable.on('error', (error) => seen.errors.push(error.code));
      ways[way](writable, heard);
    };
    const done = () => {
      if (seen.closes.length === 4) resolve(seen);
    };
    const onStream = (stream) => {
      stream.session.on('close', () => { seen.closes.push('server session'); server.close(); done(); });
      stream.on('close', () => { seen.closes.push('server stream'); done(); });
      if (side === 'compat') return;
      if (side === 'server') {
        stream.respond({ ':status': 200 });
        write(stream);
        return;
      }
      stream.setEncoding('utf8');
      stream.on('data', (chunk) => { seen.body += chunk; });
      stream.on('end', () => { stream.respond({ ':status': 200 }); stream.end(); });
    };
    const server = side === 'compat' ?
      http2.createServer((req, res) => {
        onStream(req.stream);
        if (listen) res.on('error', (error) => seen.errors.push(error.code));
        ways[way](res, heard);
      }) :
      http2.createServer();
    if (side !== 'compat') server.on('stream', onStream);
    server.listen(0, '127.0.0.1', () => {
      const client = http2.connect(`http://127.0.0.1:${server.address().port}`);
      client.on('close', () => { seen.closes.push('client session'); done(); });
      const req = client.request({ ':path': '/', ':method': side === 'client' ? 'POST' : 'GET' });
      req.on('close', () => {
        seen.closes.push('client stream');
        seen.rstCode = req.rstCode;
        client.close();
      });
      if (side === 'client') {
        req.resume();
        write(req);
        return;
      }
      req.setEncoding('utf8');
      req.on('data', (chunk) => { seen.body += chunk; });
      req.end();
    });
  });
}

async function main() {
  for (const side of ['server', 'client', 'compat']) {
    for (const way of Object.keys(ways)) {
      // A compat response without a write callback or a listener throws,
      // as an HTTP/1 response does: the handler's own fault.
      if (side === 'compat' && !withCallback(way)) continue;
      for (const listen of [true, false]) {
        const name = `${side} / ${way} / ${listen ? 'error listener' : 'no listener'}`;
        const seen = await run(side, way, listen);
        assert.strictEqual(seen.body, 'hello', name);
        assert.strictEqual(seen.rstCode, 0, name);
        assert.deepStrictEqual(seen.closes.sort(),
                               ['client session', 'client stream', 'server session', 'server stream'],
                               name);
        // A compat response takes a second end() as done already.
        const expected = !withCallback(way) ? [] :
          side === 'compat' && way === 'end(chunk) after end' ? [undefined] :
            ['ERR_STREAM_WRITE_AFTER_END'];
        assert.deepStrictEqual(seen.heard, expected, name);
        // A compat response reports to the callback when there is one.
        const reported = listen && side !== 'compat' ? ['ERR_STREAM_WRITE_AFTER_END'] : [];
        assert.deepStrictEqual(seen.errors, reported, name);
      }
    }
  }

  // A tick that throws between two frames of one read is an uncaught
  // exception of its own, not a failure of the next frame's callback.
  await new Promise((resolve) => {
    const caught = [];
    process.once('uncaughtException', (error) => caught.push(error.message));
    const server = http2.createServer();
    server.on('stream', (stream) => {
      process.nextTick(() => { throw new Error('from a tick'); });
      stream.on('data', () => {});
      stream.on('end', () => {
        try {
          stream.respond({ ':status': 200 });
          stream.end('ok');
        } catch (error) {
          caught.push(`in end: ${error.message}`);
        }
      });
      stream.session.on('close', () => {
        assert.deepStrictEqual(caught, ['from a tick']);
        server.close();
        resolve();
      });
    });
    server.listen(0, '127.0.0.1', () => {
      const client = http2.connect(`http://127.0.0.1:${server.address().port}`);
      const req = client.request({ ':path': '/', ':method': 'POST' });
      req.resume();
      req.on('close', () => client.close());
      req.end('body');
    });
  });
}

main();
