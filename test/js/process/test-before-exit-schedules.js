'use strict';

// Work queued by a 'beforeExit' listener runs: ticks and promise jobs at
// once, timers and immediates on a further turn, after which the event
// fires again.

let rounds = 0;
process.on('beforeExit', () => {
  rounds++;
  if (rounds > 1) {
    console.log(`round ${rounds}`);
    return;
  }
  process.nextTick(() => console.log('tick'));
  Promise.resolve().then(() => console.log('promise job'));
  setImmediate(() => console.log('immediate'));
});
