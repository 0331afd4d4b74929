'use strict';

// Bytes per second through the iterator streams against the classic
// streams moving the same bytes in the same run:
//   vorn --experimental-stream-iter iter_throughput.js [MiB] [chunk KiB]
// Prints MB/s for each path and its ratio to the classic pipeline.

const { Readable, Writable, PassThrough, pipeline } = require('stream');
const { push, pull } = require('stream/iter');

const mib = Number(process.argv[2] || 512);
const chunkSize = Number(process.argv[3] || 64) * 1024;
const total = mib * 1024 * 1024;
const count = Math.ceil(total / chunkSize);
const chunk = Buffer.alloc(chunkSize, 'b');

async function timed(name, run) {
  const start = process.hrtime.bigint();
  const moved = await run();
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (moved !== count * chunkSize) throw new Error(`${name} moved ${moved} bytes`);
  return moved / seconds / 1e6;
}

const runs = {
  'classic Readable -> PassThrough -> Writable': () => new Promise((resolve, reject) => {
    let made = 0;
    let moved = 0;
    const source = new Readable({ read() { this.push(made++ < count ? chunk : null); } });
    const sink = new Writable({ write(c, e, cb) { moved += c.length; cb(); } });
    pipeline(source, new PassThrough(), sink, (err) => (err ? reject(err) : resolve(moved)));
  }),
  'iter push -> for await': async () => {
    const { writer, readable } = push();
    (async () => {
      for (let i = 0; i < count; i++) await writer.write(chunk);
      await writer.end();
    })();
    let moved = 0;
    for await (const c of readable) moved += c.byteLength;
    return moved;
  },
  'iter pull(generator, step) -> for await': async () => {
    function* source() { for (let i = 0; i < count; i++) yield chunk; }
    let moved = 0;
    for await (const c of pull(source(), { transform: (x) => x })) moved += c.byteLength;
    return moved;
  },
};

(async () => {
  const results = {};
  for (const [name, run] of Object.entries(runs)) results[name] = await timed(name, run);
  const base = results['classic Readable -> PassThrough -> Writable'];
  for (const [name, rate] of Object.entries(results)) {
    console.log(`${name}: ${rate.toFixed(0)} MB/s (${(rate / base).toFixed(2)}x classic)`);
  }
})();
