// args: --expose-gc
// exit: 1
// stderr: A FileHandle object was closed during garbage collection
// stderr: ERR_INVALID_STATE
// stderr: test-fs-filehandle-gc.js)
'use strict';

// A FileHandle that is dropped while open is closed when it is collected,
// and the program hears about it: an uncaught ERR_INVALID_STATE error that
// names the descriptor and the path it was opened with.

const fsp = require('fs/promises');

async function openAndDrop() {
  await fsp.open(__filename, 'r');
}

// Collect over several turns of the loop: the engine lets go of the last
// reference only once the promise jobs that saw the handle are done.
openAndDrop().then(() => {
  let rounds = 0;
  const collect = () => {
    globalThis.gc();
    if (++rounds < 20) setTimeout(collect, 5);
  };
  setTimeout(collect, 5);
});
