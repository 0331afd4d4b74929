'use strict';

// readline over plain streams and over a fake terminal: lines and line
// ends, question(), editing keys, history, keypress decoding, the cursor
// helpers and the promise forms.

const assert = require('assert');
const readline = require('readline');
const readlinePromises = require('readline/promises');
const { PassThrough } = require('stream');

function fakeTerminal() {
  const input = new PassThrough();
  input.isTTY = true;
  input.rawModes = [];
  input.setRawMode = (mode) => { input.rawModes.push(mode); input.isRaw = mode; };
  const output = new PassThrough();
  output.isTTY = true;
  output.columns = 80;
  let written = '';
  output.on('data', (d) => { written += d; });
  output.text = () => written;
  return { input, output };
}

function sink() {
  const out = new PassThrough();
  out.text = '';
  out.on('data', (d) => { out.text += d; });
  return out;
}

(async () => {
  // Line ends of every kind, a last line without one, and 'close' at end.
  {
    const input = new PassThrough();
    const rl = readline.createInterface({ input });
    const lines = [];
    rl.on('line', (l) => lines.push(l));
    const closed = new Promise((resolve) => rl.on('close', resolve));
    input.write('a\r');
    input.write('\nb\n');
    input.write('c\rd\r\n\ne');
    input.end('nd');
    await closed;
    assert.deepStrictEqual(lines, ['a', 'b', 'c', 'd', '', 'end']);
  }

  // Multi-byte characters split across chunks.
  {
    const input = new PassThrough();
    const rl = readline.createInterface({ input });
    const got = new Promise((resolve) => rl.once('line', resolve));
    const bytes = Buffer.from('€uro\n');
    input.write(bytes.subarray(0, 1));
    input.write(bytes.subarray(1));
    assert.strictEqual(await got, '€uro');
    rl.close();
  }

  // question(): prompt written, answer without its line end; callback and
  // promise forms; use after close throws.
  {
    const input = new PassThrough();
    const output = sink();
    const rl = readline.createInterface({ input, output, terminal: false });
    const answer = new Promise((resolve) => rl.question('Name? ', resolve));
    input.write('Ada\n');
    assert.strictEqual(await answer, 'Ada');
    assert.strictEqual(output.text, 'Name? ');
    rl.close();
    assert.throws(() => rl.question('again?', () => {}), { code: 'ERR_USE_AFTER_CLOSE' });

    const input2 = new PassThrough();
    const rl2 = readlinePromises.createInterface({ input: input2, output: sink(), terminal: false });
    const p = rl2.question('Age? ');
    input2.write('36\n');
    assert.strictEqual(await p, '36');
    const ac = new AbortController();
    const aborted = rl2.question('Never? ', { signal: ac.signal });
    ac.abort();
    await assert.rejects(aborted, { name: 'AbortError' });
    rl2.close();
  }

  // A terminal: raw mode while open, editing keys, history.
  {
    const { input, output } = fakeTerminal();
    const rl = readline.createInterface({ input, output, prompt: '$ ' });
    assert.deepStrictEqual(input.rawModes, [true]);
    const lines = [];
    rl.on('line', (l) => lines.push(l));
    // Typed "abc", two lefts, "X", End, Backspace, Enter.
    input.write('abc\x1b[D\x1b[DX\x1b[F\x7f\r');
    // Ctrl+A then "<", Ctrl+E then ">", Enter.
    input.write('mid\x01<\x05>\r');
    // Up arrow twice recalls the older line.
    input.write('\x1b[A\x1b[A\r');
    // Ctrl+U clears what is left of the cursor; an escape sequence split in two.
    input.write('junk\x15ok\x1b[');
    input.write('D!\r');
    await new Promise((resolve) => setImmediate(resolve));
    assert.deepStrictEqual(lines, ['aXb', '<mid>', 'aXb', 'o!k']);
    assert.deepStrictEqual(rl.history, ['o!k', 'aXb', '<mid>', 'aXb']);
    rl.prompt();
    assert.ok(output.text().includes('$ '));
    let sigint = 0;
    rl.on('SIGINT', () => sigint++);
    input.write('\x03');
    assert.strictEqual(sigint, 1);
    const closed = new Promise((resolve) => rl.on('close', resolve));
    input.write('\x04');  // Ctrl+D on an empty line closes.
    await closed;
    assert.deepStrictEqual(input.rawModes, [true, false]);
  }

  // Keypress decoding: names and modifiers of common sequences.
  {
    const input = new PassThrough();
    readline.emitKeypressEvents(input);
    const keys = [];
    input.on('keypress', (s, key) => keys.push(`${key.ctrl ? 'C-' : ''}${key.meta ? 'M-' : ''}` +
                                                `${key.shift ? 'S-' : ''}${key.name}`));
    input.write('a\x1b[1;5C\x1b[3~\x1bb\x1bOP\x1b[ZA\x7f\t');
    assert.deepStrictEqual(keys, ['a', 'C-right', 'delete', 'M-b', 'f1', 'S-tab', 'S-a',
                                  'backspace', 'tab']);
  }

  // The cursor helpers write the standard sequences.
  {
    const out = sink();
    readline.cursorTo(out, 0);
    readline.cursorTo(out, 4, 2);
    readline.moveCursor(out, -1, 3);
    readline.clearLine(out, 0);
    readline.clearLine(out, -1);
    readline.clearScreenDown(out);
    await new Promise((resolve) => setImmediate(resolve));
    assert.strictEqual(out.text, '\x1b[1G\x1b[3;5H\x1b[1D\x1b[3B\x1b[2K\x1b[1K\x1b[0J');
    assert.throws(() => readline.cursorTo(out, undefined, 1), { code: 'ERR_INVALID_CURSOR_POS' });

    const out2 = sink();
    const rl = new readlinePromises.Readline(out2);
    await rl.cursorTo(0).clearLine(1).moveCursor(0, -2).commit();
    assert.strictEqual(out2.text, '\x1b[1G\x1b[0K\x1b[2A');
  }

  // Async iteration ends when the input ends.
  {
    const input = new PassThrough();
    input.end('x\ny\n');
    const lines = [];
    for await (const line of readline.createInterface({ input })) lines.push(line);
    assert.deepStrictEqual(lines, ['x', 'y']);
  }
  console.log('ok');
})();
