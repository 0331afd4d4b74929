'use strict';

// One large Buffer written to a file by each whole-file writer in turn:
// writeFileSync, writeFile, fs.promises.writeFile and FileHandle.writeFile.
// Prints each one's time and the peak resident memory during it (the peak is
// reset before each write), both also as a ratio to writeFileSync's.
// vorn bench/fs/write_file_large.js [MiB] [rounds] [directory]

const fs = require('fs');
const path = require('path');
const os = require('os');

const mib = +(process.argv[2] ?? 1024);
const rounds = +(process.argv[3] ?? 3);
const file = path.join(process.argv[4] ?? os.tmpdir(), `write-file-large-${process.pid}`);
const data = Buffer.allocUnsafe(mib * 2 ** 20);
for (let i = 0; i < data.length; i += 4096) data[i] = i & 255;

const status = (field) => {
  const text = fs.readFileSync('/proc/self/status', 'latin1');
  return +new RegExp(`${field}:\\s+(\\d+)`).exec(text)[1] * 1024;
};
const writers = {
  writeFileSync: async () => fs.writeFileSync(file, data),
  writeFile: () => new Promise((resolve, reject) => {
    fs.writeFile(file, data, (err) => (err ? reject(err) : resolve()));
  }),
  'promises.writeFile': () => fs.promises.writeFile(file, data),
  'FileHandle.writeFile': async () => {
    const handle = await fs.promises.open(file, 'w');
    try {
      await handle.writeFile(data);
    } finally {
      await handle.close();
    }
  },
};

(async () => {
  const results = {};
  for (let round = 0; round < rounds; round++) {
    for (const [name, write] of Object.entries(writers)) {
      fs.rmSync(file, { force: true });
      fs.writeFileSync('/proc/self/clear_refs', '5');
      const start = process.hrtime.bigint();
      await write();
      const seconds = Number(process.hrtime.bigint() - start) / 1e9;
      if (fs.statSync(file).size !== data.length) throw new Error(`${name}: short file`);
      (results[name] ??= []).push({ seconds, peak: status('VmHWM') });
    }
  }
  fs.rmSync(file, { force: true });
  const median = (values) => values.sort((a, b) => a - b)[values.length >> 1];
  const base = results.writeFileSync;
  const baseSeconds = median(base.map((r) => r.seconds));
  const basePeak = median(base.map((r) => r.peak));
  console.log(`${mib} MiB buffer, median of ${rounds} rounds`);
  for (const [name, runs] of Object.entries(results)) {
    const seconds = median(runs.map((r) => r.seconds));
    const peak = median(runs.map((r) => r.peak));
    console.log(`${name.padEnd(22)} ${seconds.toFixed(3)} s (${(seconds / baseSeconds).toFixed(2)}x), ` +
                `peak ${(peak / 2 ** 30).toFixed(2)} GiB (${(peak / data.length).toFixed(2)}x the buffer, ` +
                `${(peak / basePeak).toFixed(2)}x writeFileSync's)`);
  }
})();
