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

    // Member access on require() of a module the shell can hand back at
    // no cost: a built-in, or a module loaded already. Anything else
    // would have to run code to be known, so it completes to nothing.
    const fs = require('fs');
    const path = require('path');
    const os = require('os');
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'repl-complete-'));
    fs.writeFileSync(path.join(dir, 'loaded.js'), 'module.exports = { alphaOne: 1, alphaTwo: 2 };');
    fs.writeFileSync(path.join(dir, 'unloaded.js'), 'globalThis.sideEffect = true; module.exports = { alphaThree: 3 };');
    server.context.require(path.join(dir, 'loaded.js'));
    server.context.fakeRequire = () => { called = true; return { alphaFour: 4 }; };
    const cases = [
      ["require('fs').existsS", ['existsSync'], 'existsS'],
      ['require("vorn:path").basen', ['basename'], 'basen'],
      ["require( 'fs' ) . promises.readF", ['readFile'], 'readF'],
      [`require(${JSON.stringify(path.join(dir, 'loaded.js'))}).alpha`, ['alphaOne', 'alphaTwo'], 'alpha'],
      [`require(${JSON.stringify(path.join(dir, 'unloaded.js'))}).alpha`, [], 'alpha'],
      ["require('./no-such-module').x", [], 'x'],
      ["fakeRequire('fs').alpha", [], 'alpha'],
      ["obj.require('fs').exis", [], 'exis'],
    ];
    for (const [line, expected, part] of cases) {
      const [found, completed] = await complete(line);
      assert.deepStrictEqual([found, completed], [expected, part], line);
    }
    assert.strictEqual(called, false);
    assert.strictEqual(globalThis.sideEffect, undefined);
    assert.strictEqual(server.context.sideEffect, undefined);
    fs.rmSync(dir, { recursive: true });
  }
  console.log('ok');
})().catch((err) => { console.error(err); process.exitCode = 1; });
