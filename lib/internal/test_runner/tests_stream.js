'use strict';

// The stream of test events a run produces: reporters read it, and a child
// process serialises it for its parent.

const { ObjectAssign } = primordials;
const { Readable } = require('stream');

class TestsStream extends Readable {
  constructor() {
    super({ __proto__: null, objectMode: true, highWaterMark: 1 << 30 });
    this.finished = false;
  }

  _read() {}

  // Each event is also emitted under its own name ('test:fail', ...), for
  // watchers that do not read the stream.
  emitEvent(type, data) {
    if (this.finished) return;
    this.emit(type, data);
    this.push({ __proto__: null, type, data });
  }

  // Events of one test carry where it was declared and how deep it is.
  testEvent(type, test, extra) {
    const data = {
      __proto__: null,
      name: test.name,
      nesting: test.nesting,
      testNumber: test.testNumber,
      file: test.loc?.file,
      line: test.loc?.line,
      column: test.loc?.column,
    };
    if (test.skipped) data.skip = test.skipReason ?? true;
    if (test.isTodo) data.todo = test.todoReason ?? true;
    if (extra !== undefined) ObjectAssign(data, extra);
    this.emitEvent(type, data);
  }

  end() {
    if (this.finished) return;
    this.finished = true;
    this.push(null);
  }
}

module.exports = { TestsStream };
