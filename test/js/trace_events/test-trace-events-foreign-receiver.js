'use strict';

// The methods and getters of a tracing object refuse any other receiver
// with a coded error before reaching the native category set, and such
// an object still inspects as a plain one.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const util = require('util');
const { createTracing } = require('trace_events');

const proto = Object.getPrototypeOf(createTracing({ categories: ['v8'] }));
const receivers = [{}, Object.create(proto), null, undefined, 1, 'x', () => {}];
const members = ['enable', 'disable', 'enabled', 'categories'].map((name) => {
  const descriptor = Object.getOwnPropertyDescriptor(proto, name);
  return [name, descriptor.value ?? descriptor.get];
});
for (const [name, fn] of members) {
  for (const self of receivers) {
    assert.throws(() => fn.call(self), { code: 'ERR_INVALID_THIS', name: 'TypeError' },
                  `${name} on ${typeof self}`);
  }
}
console.log(util.inspect(Object.create(proto)));

// A real one still works, and shows its state. Enabling writes the trace
// file into the working directory.
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-trace-receiver-'));
process.chdir(dir);
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
const tracing = createTracing({ categories: ['vorn.sweep'] });
tracing.enable();
tracing.disable();
console.log(util.inspect(tracing));
