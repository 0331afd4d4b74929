'use strict';

// One character per test ('.' passed, 'X' failed), twenty to a line, then
// the failures in full.

const { ArrayPrototypePush } = primordials;
const { formatError, indentLines, symbols } = require('internal/test_runner/reporter/utils');

async function* dotReporter(source) {
  let count = 0;
  const failures = [];
  for await (const { type, data } of source) {
    if (type === 'test:pass' || type === 'test:fail') {
      if (data.details?.type === 'suite') continue;
      if (type === 'test:fail' && data.todo === undefined) ArrayPrototypePush(failures, data);
      yield type === 'test:pass' || data.todo !== undefined ? '.' : 'X';
      if (++count % 20 === 0) yield '\n';
    } else if (type === 'test:summary' && data.file === undefined) {
      if (count % 20 !== 0) yield '\n';
      if (failures.length > 0) {
        let out = `\n${symbols.fail}failing tests:\n`;
        for (let i = 0; i < failures.length; i++) {
          const f = failures[i];
          out += `\n${symbols.fail}${f.name}\n${indentLines(formatError(f.details.error), '  ')}\n`;
        }
        yield out;
      }
    }
  }
}

module.exports = dotReporter;
