'use strict';

// Inside a timer callback the loop has passed its timer phase: immediates
// set there run before timers set there, even those due at once; timers
// due together run in the order they were set, and a longer delay runs
// after a shorter one whatever the order of setting.

const order = [];
setTimeout(() => {
  setTimeout(() => order.push('t3'), 20);
  setTimeout(() => order.push('t1'), 0);
  setTimeout(() => order.push('t2'), 0);
  setImmediate(() => order.push('imm'));
}, 0);

// An immediate cleared before its turn never runs; neither does a timer.
const cancelled = setImmediate(() => order.push('cancelled immediate'));
clearImmediate(cancelled);
clearTimeout(setTimeout(() => order.push('cancelled timer'), 0));

process.on('exit', () => console.log(order.join(' ')));
