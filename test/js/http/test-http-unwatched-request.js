'use strict';
// A request the handler neither reads nor listens to is ended by the
// server once its response has finished. What code sees of it must be
// what it sees of a request someone listens to (here: to an event that
// never comes): its state at every later tick, listener, immediate, and
// the events of listeners, reads, pauses or destroys that come late. One
// difference is allowed: a read() in a 'finish' listener of a response
// sent at once schedules the request's end there, a few ticks before the
// server would; the ticks in between may see it not ended yet.
const assert = require('assert');
const async_hooks = require('async_hooks');
const http = require('http');
const net = require('net');

function snapshot(req) {
  return [
    `ended=${req.readableEnded}`, `destroyed=${req.destroyed}`, `closed=${req.closed}`,
    `flowing=${req.readableFlowing}`, `paused=${req.isPaused()}`, `complete=${req.complete}`,
    `aborted=${req.aborted}`, `length=${req.readableLength}`,
  ].join(' ');
}

// One request on a connection of its own; resolves with the log.
function exchange(raw, watchRef, answerLate, late, chains = true, closeListener = true) {
  return new Promise((resolve, reject) => {
    const log = [];
    let hook = null;
    const server = http.createServer((req, res) => {
      if (watchRef) req.on('unrelated', () => log.push('unrelated'));
      const note = (what) => log.push(`${what}: ${snapshot(req)}`);
      const chain = (what, n) => () => {
        note(`${what} ${n}`);
        late(`${what} ${n}`, req, note);
        if (n > 1) process.nextTick(chain(what, n - 1));
      };
      note('request');
      res.on('finish', () => {
        note('finish');
        late('finish', req, note);
        if (chains) process.nextTick(chain('finish tick', 4));
      });
      const settle = () => {
        setImmediate(() => {
          note('immediate');
          setImmediate(() => {
            note('second immediate');
            if (hook) hook.disable();
            socket.destroy();
            server.close(() => resolve(log));
          });
        });
      };
      if (closeListener) {
        res.on('close', () => {
          note('res close');
          late('res close', req, note);
          if (chains) process.nextTick(chain('close tick', 4));
          settle();
        });
      } else {
        res.on('finish', settle);
      }
      late('handler', req, note, (h) => { hook = h; });
      process.nextTick(() => {
        note('handler tick');
        late('handler tick', req, note);
      });
      if (answerLate) setImmediate(() => res.end('ok'));
      else res.end('ok');
    });
    let socket;
    server.listen(0, '127.0.0.1', () => {
      socket = net.connect(server.address().port, '127.0.0.1', () => socket.write(raw));
      socket.on('error', reject);
    });
  });
}

const get = 'GET / HTTP/1.1\r\nHost: x\r\n\r\n';
const emptyPost = 'POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n';

// What comes late, and where: [name, function(where, req, note, setHook),
// whether the ticks match too when the response is sent at once].
const lateCode = [
  ['nothing', () => {}],
  ['end and close listeners in finish', (where, req, note) => {
    if (where !== 'finish') return;
    req.on('end', () => note('req end'));
    req.on('close', () => note('req close'));
  }],
  ['end and close listeners in the response close', (where, req, note) => {
    if (where !== 'res close') return;
    req.on('end', () => note('req end'));
    req.on('close', () => note('req close'));
  }],
  ['a close listener two ticks after finish', (where, req, note) => {
    if (where === 'finish tick 3') req.on('close', () => note('req close'));
  }],
  ['a close listener after the end', (where, req, note) => {
    if (where === 'close tick 2') req.on('close', () => note('req close'));
  }],
  ['a pause in finish', (where, req) => {
    if (where === 'finish') req.pause();
  }],
  ['a read in finish', (where, req, note) => {
    if (where === 'finish') note(`read ${req.read()}`);
  }, false],
  ['a readable listener in finish', (where, req, note) => {
    if (where === 'finish') req.on('readable', () => note(`readable ${req.read()}`));
  }],
  ['a data listener in the first finish tick', (where, req, note) => {
    if (where === 'finish tick 4') req.on('data', () => note('data'));
  }],
  ['a destroy in finish', (where, req) => {
    if (where === 'finish') req.destroy();
  }],
  ['a destroy after the end', (where, req) => {
    if (where === 'close tick 3') req.destroy();
  }],
  ['a readable listener in a tick of the handler', (where, req, note) => {
    if (where === 'handler tick') req.on('readable', () => note(`readable ${req.read()}`));
  }],
  ['a read in a tick of the handler', (where, req, note) => {
    if (where === 'handler tick') note(`read ${req.read()}`);
  }],
  ['an end listener in a tick of the handler', (where, req, note) => {
    if (where === 'handler tick') req.on('end', () => note('req end'));
  }],
  ['a pause in a tick of the handler', (where, req) => {
    if (where === 'handler tick') req.pause();
  }],
  ['a destroy in a tick of the handler', (where, req) => {
    if (where === 'handler tick') req.destroy();
  }],
  ['a tick queued from a tick of the handler', (where, req, note) => {
    if (where === 'handler tick') process.nextTick(() => note('handler tick 2'));
  }],
  ['a replaced emit', (where, req, note) => {
    if (where !== 'handler') return;
    const emit = req.emit;
    req.emit = function(name, ...args) {
      note(`emit ${String(name)}`);
      return emit.call(this, name, ...args);
    };
  }],
  ['an async hook', (where, req, note, setHook) => {
    if (where !== 'handler') return;
    const hook = async_hooks.createHook({ init(id, type) { note(`init ${type}`); } });
    setHook(hook.enable());
  }],
];

(async () => {
  for (const [raw, rawName] of [[get, 'get'], [emptyPost, 'empty post']]) {
    for (const answerLate of [false, true]) {
      for (const [name, late, sameTicks = true] of lateCode) {
        const label = `${rawName}, answered ${answerLate ? 'later' : 'at once'}, ${name}`;
        const watched = await exchange(raw, true, answerLate, late);
        const unwatched = await exchange(raw, false, answerLate, late);
        // A check of the log itself: the reference's request is closed.
        assert.ok(watched.some((l) => l.includes('destroyed=true closed=true')), label);
        // A socket's timer is re-armed on its list, or made anew once the
        // list has run out, so whether a Timeout is made depends on how
        // much time passed: the hook's Timeout lines are left out.
        const keep = (l) => l !== 'unrelated' && !l.startsWith('init Timeout:') &&
          (sameTicks || answerLate || !/^(finish|close) tick/.test(l));
        assert.deepStrictEqual(unwatched.filter(keep), watched.filter(keep),
                               `${label}:\n${JSON.stringify(unwatched, null, 1)}`);
      }
    }
  }

  // With no ticks of its own queued meanwhile, the server may take the
  // request's steps together: the state that later code sees is the same.
  for (const answerLate of [false, true]) {
    for (const closeListener of [true, false]) {
      const watched = await exchange(get, true, answerLate, () => {}, false, closeListener);
      const unwatched = await exchange(get, false, answerLate, () => {}, false, closeListener);
      assert.deepStrictEqual(unwatched, watched.filter((l) => l !== 'unrelated'),
                             `answered ${answerLate ? 'later' : 'at once'}, ${closeListener}`);
    }
  }

  // A late listener that throws on the request's resume does not keep
  // the response from closing.
  const seen = [];
  await new Promise((resolve) => {
    process.once('uncaughtException', (e) => seen.push(`uncaught ${e.message}`));
    const server = http.createServer((req, res) => {
      res.on('finish', () => req.on('resume', () => { throw new Error('from resume'); }));
      res.on('close', () => seen.push('res close'));
      res.end('ok');
      setImmediate(() => setImmediate(() => {
        socket.destroy();
        server.close(resolve);
      }));
    });
    let socket;
    server.listen(0, '127.0.0.1', () => {
      socket = net.connect(server.address().port, '127.0.0.1', () => socket.write(get));
    });
  });
  assert.deepStrictEqual(seen.sort(), ['res close', 'uncaught from resume']);
  console.log('ok');
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
