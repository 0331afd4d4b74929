'use strict';

// A localStorage file written by a newer schema version is refused.

// args: --localstorage-file=webstorage-newer.db
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { DatabaseSync } = require('vorn:sqlite');

const file = path.resolve('webstorage-newer.db');
process.on('exit', () => {
  for (const suffix of ['', '-wal', '-shm']) fs.rmSync(file + suffix, { force: true });
});
fs.rmSync(file, { force: true });
const db = new DatabaseSync(file);
db.exec(`CREATE TABLE vidoze_webstorage_state(
  max_size INTEGER NOT NULL DEFAULT 10485760, total_size INTEGER NOT NULL,
  schema_version INTEGER NOT NULL DEFAULT 0,
  single_row_ INTEGER NOT NULL DEFAULT 1 CHECK(single_row_ = 1),
  PRIMARY KEY(single_row_)) STRICT;
  INSERT INTO vidoze_webstorage_state (total_size, schema_version) VALUES (0, 2);`);
db.close();
for (const call of [() => localStorage.getItem('a'), () => localStorage.clear()]) {
  assert.throws(call, {
    code: 'ERR_INVALID_STATE',
    message: 'localStorage was created with a newer version of Vorn.js',
  });
}
