'use strict';

// The readable reporter: one line per test, nested under its suite, the
// error under each failure, the totals, then the failures again in full.

const { ArrayPrototypePush } = primordials;
const { Transform } = require('stream');
const {
  directive,
  formatDuration,
  formatError,
  indent,
  indentLines,
  resultSymbol,
  summaryLines,
  coverageLines,
  symbols,
} = require('internal/test_runner/reporter/utils');

class SpecReporter extends Transform {
  #stack = [];
  #failures = [];

  constructor() {
    super({ __proto__: null, writableObjectMode: true });
  }

  // Parents are announced when their first child's result arrives.
  #headers(nesting) {
    let out = '';
    for (let i = 0; i < this.#stack.length && i < nesting; i++) {
      const entry = this.#stack[i];
      if (!entry.announced) {
        entry.announced = true;
        out += `${indent(entry.nesting)}${symbols.suite}${entry.name}\n`;
      }
    }
    return out;
  }

  #result(type, data) {
    const entry = this.#stack.pop();
    let out = this.#headers(data.nesting);
    const symbol = resultSymbol(type, data);
    // A skip's or todo's reason is part of the line, as TAP gives it.
    const note = directive(data);
    out += `${indent(data.nesting)}${symbol}${data.name} (${formatDuration(data.details?.duration_ms ?? 0)})${note}\n`;
    if (type === 'test:fail' && data.details?.error && !(data.details.error.failureType === 'subtestsFailed')) {
      out += `${indentLines(formatError(data.details.error), indent(data.nesting + 1))}\n`;
      if (data.todo === undefined) ArrayPrototypePush(this.#failures, data);
    }
    return out;
  }

  #summary(data) {
    let out = '';
    const lines = summaryLines(data);
    for (let i = 0; i < lines.length; i++) out += `${symbols.info}${lines[i][0]} ${lines[i][1]}\n`;
    if (this.#failures.length > 0) {
      out += `\n${symbols.fail}failing tests:\n`;
      for (let i = 0; i < this.#failures.length; i++) {
        const f = this.#failures[i];
        out += '\n';
        if (f.file && f.line !== undefined) out += `test at ${f.file}:${f.line}:${f.column}\n`;
        out += `${symbols.fail}${f.name} (${formatDuration(f.details?.duration_ms ?? 0)})\n`;
        out += `${indentLines(formatError(f.details.error), '  ')}\n`;
      }
    }
    return out;
  }

  _transform(event, encoding, callback) {
    const { type, data } = event;
    let out = '';
    switch (type) {
      case 'test:start':
        ArrayPrototypePush(this.#stack, { name: data.name, nesting: data.nesting, announced: false });
        break;
      case 'test:pass':
      case 'test:fail':
        out = this.#result(type, data);
        break;
      case 'test:diagnostic':
        out = `${indent(data.nesting)}${symbols.info}${data.message}\n`;
        break;
      case 'test:stdout':
      case 'test:stderr':
        out = data.message;
        break;
      case 'test:coverage':
        if (data.summary !== undefined) out = `${coverageLines(data.summary).join('\n')}\n`;
        break;
      case 'test:summary':
        if (data.file === undefined) out = this.#summary(data);
        break;
      default:
        break;
    }
    callback(null, out === '' ? undefined : out);
  }
}

module.exports = SpecReporter;
