// args: --require ./fixtures/preload.js
'use strict';

// -r/--require runs a module before the main one.

const assert = require('assert');
const path = require('path');

assert.strictEqual(globalThis.preloadedBy, path.join(__dirname, 'fixtures', 'preload.js'));
console.log('ok');
