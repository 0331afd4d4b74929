// exit: 3
'use strict';

// Synchronous code, then next ticks, then promise jobs, then timers and
// immediates; the exit code set by the script is the process's; exit
// events come after beforeExit, and beforeExit may schedule more work once.

const order = [];
process.exitCode = 3;
setTimeout(() => order.push('t'), 0);
Promise.resolve().then(() => order.push('p'));
process.nextTick(() => order.push('n'));
order.push('s');

let rounds = 0;
process.on('beforeExit', (code) => {
  order.push(`beforeExit ${code}`);
  if (rounds++ === 0) setImmediate(() => order.push('i'));
});
process.on('exit', (code) => {
  order.push(`exit ${code}`);
  console.log(order.join(' | '));
});
