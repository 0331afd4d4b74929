'use strict';

// Modules reached through links are keyed by their real path, also when a
// load reuses the directories it has already resolved; what changes on disk
// between loads, or a file written during one, is seen.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');

const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-links-')));
const real = path.join(root, 'real');
const other = path.join(root, 'other');
fs.mkdirSync(real);
fs.mkdirSync(other);
const write = (file, text) => fs.writeFileSync(path.join(root, file), text);

write('real/a.js', 'exports.file = __filename;\n');
// A chain inside one load: b requires c from its own (linked) directory.
write('real/b.js', "exports.c = require('./c');\nexports.file = __filename;\n");
write('real/c.js', 'exports.file = __filename;\n');
write('other/a.js', 'exports.file = __filename;\n');
fs.symlinkSync(real, path.join(root, 'dirlink'));
fs.symlinkSync(path.join(real, 'a.js'), path.join(root, 'filelink.js'));
// A link to a link, and a file link inside a linked directory.
fs.symlinkSync(path.join(root, 'filelink.js'), path.join(root, 'twice.js'));
fs.symlinkSync(path.join(other, 'a.js'), path.join(real, 'to-other.js'));

const realA = path.join(real, 'a.js');
const cases = [
  // request, the real file it names
  [path.join(root, 'real/a'), realA],
  [path.join(root, 'dirlink/a'), realA],
  [path.join(root, 'dirlink/a.js'), realA],
  [path.join(root, 'filelink'), realA],
  [path.join(root, 'twice'), realA],
  [path.join(root, 'dirlink/to-other'), path.join(other, 'a.js')],
  [path.join(root, 'real/../dirlink/./a'), realA],
];
for (const [request, file] of cases) {
  assert.strictEqual(require.resolve(request), file, request);
  assert.strictEqual(require(request).file, file, request);
}
// One module, however it was reached.
assert.strictEqual(require(path.join(root, 'filelink')),
                   require(path.join(root, 'dirlink/a')));

const b = require(path.join(root, 'dirlink/b'));
assert.strictEqual(b.file, path.join(real, 'b.js'));
assert.strictEqual(b.c.file, path.join(real, 'c.js'));

// Missing while this load runs, then written: found on the next require.
const late = path.join(root, 'dirlink/late');
assert.throws(() => require(late), { code: 'MODULE_NOT_FOUND' });
write('real/late.js', 'exports.file = __filename;\n');
assert.strictEqual(require(late).file, path.join(real, 'late.js'));

// After the main module's load, a link moved to another directory leads
// there: a file only the other directory has gets its real path.
write('other/only-other.js', 'exports.file = __filename;\n');
setImmediate(() => {
  fs.unlinkSync(path.join(root, 'dirlink'));
  fs.symlinkSync(other, path.join(root, 'dirlink'));
  assert.strictEqual(require(path.join(root, 'dirlink/only-other')).file,
                     path.join(other, 'only-other.js'));
  fs.rmSync(root, { recursive: true });
  console.log('ok');
});
