'use strict';

// Keys typed after a Tab in the same input chunk apply to the completed
// line: synchronous, callback and promise completers alike, and a second
// completion started from the queue still sees what came before it.

const assert = require('assert');
const readline = require('readline');
const { PassThrough } = require('stream');

const words = ['version', 'versions', 'verbose'];
const complete = (line) => {
  const word = line.split(' ').pop();
  const hits = words.filter((w) => w.startsWith(word));
  return [hits, word];
};
const completers = {
  sync: (line) => complete(line),
  callback: (line, cb) => { setImmediate(() => cb(null, complete(line))); },
  promise: (line) => new Promise((resolve) => setTimeout(() => resolve(complete(line)), 5)),
};

const cases = [
  // typed in one chunk          line expected
  ['verb\t!\r',                  'verbose!'],
  ['versio\tn\r',                'versionn'],
  ['verb\t vers\t\r',            'verbose version'],
  ['x\tyz\r',                    'xyz'],
];

async function run(completer, typed) {
  const input = new PassThrough();
  input.isTTY = true;
  input.setRawMode = () => {};
  const output = new PassThrough();
  output.isTTY = true;
  output.columns = 80;
  output.resume();
  const rl = readline.createInterface({ input, output, completer, terminal: true });
  const line = new Promise((resolve) => rl.once('line', resolve));
  input.write(typed);
  const result = await line;
  rl.close();
  return result;
}

(async () => {
  for (const [name, completer] of Object.entries(completers)) {
    for (const [typed, expected] of cases) {
      assert.strictEqual(await run(completer, typed), expected,
                         `${name} completer, typed ${JSON.stringify(typed)}`);
    }
  }
})().then(() => console.log('ok'));
