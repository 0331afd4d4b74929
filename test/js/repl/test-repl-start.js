'use strict';

// repl.start on plain streams: a custom eval (asking for more lines with
// Recoverable) and writer, a private context with `_`, defineCommand,
// completion through the API and the 'exit' event.

const assert = require('assert');
const repl = require('repl');
const { PassThrough } = require('stream');

function session(options) {
  const input = new PassThrough();
  const output = new PassThrough();
  let text = '';
  output.on('data', (d) => { text += d; });
  const server = repl.start({ input, output, terminal: false, ...options });
  return { server, input, text: () => text };
}

(async () => {
  // Custom eval and writer; input ending in '\' asks for another line.
  {
    const seen = [];
    const { server, input, text } = session({
      prompt: '$ ',
      eval(code, context, file, cb) {
        seen.push(code);
        if (code.trimEnd().endsWith('\\')) return cb(new repl.Recoverable(new SyntaxError('more')));
        cb(null, code.replace(/\\\n/g, '').trim().toUpperCase());
      },
      writer: (value) => `<<${value}>>`,
    });
    const exited = new Promise((resolve) => server.on('exit', resolve));
    input.end('abc\none \\\ntwo\n');
    await exited;
    assert.deepStrictEqual(seen, ['abc\n', 'one \\\n', 'one \\\ntwo\n']);
    assert.strictEqual(text(), '$ <<ABC>>\n$ ... <<ONE TWO>>\n$ ');
  }

  // The default eval in a private context; `_`, errors and commands.
  {
    const { server, input, text } = session({ useGlobal: false, ignoreUndefined: true });
    server.defineCommand('twice', { help: 'Doubles', action(n) { this.output.write(`${n * 2}\n`); this.displayPrompt(); } });
    assert.throws(() => server.defineCommand('bad', {}), { code: 'ERR_INVALID_ARG_TYPE' });
    const exited = new Promise((resolve) => server.on('exit', resolve));
    input.end('var hidden = 5\nhidden + 1\n_ * 2\nvoid 0\n.twice 21\n');
    await exited;
    assert.strictEqual(text(), '> > 6\n> 12\n> > 42\n> ');
    assert.strictEqual(typeof globalThis.hidden, 'undefined');
    assert.strictEqual(server.context.hidden, 5);

    const complete = (line) => new Promise((resolve, reject) => {
      server.completer(line, (err, result) => (err ? reject(err) : resolve(result)));
    });
    assert.deepStrictEqual(await complete('hid'), [['hidden'], 'hid']);
    assert.deepStrictEqual((await complete('Math.PI.toFi'))[0], ['toFixed']);
    assert.deepStrictEqual((await complete("require('child_pr"))[0], ['child_process']);
    assert.deepStrictEqual((await complete('.tw'))[0], ['.twice']);
    // Completing a property path only reads it; nothing is called.
    let called = false;
    server.context.obj = { get inner() { return { deep: 1 }; }, fn() { called = true; } };
    assert.deepStrictEqual((await complete('obj.fn().x')), [[], 'x']);
    assert.deepStrictEqual((await complete('obj.inner.de'))[0], ['deep']);
    assert.strictEqual(called, false);
  }
  console.log('ok');
})().catch((err) => { console.error(err); process.exitCode = 1; });
