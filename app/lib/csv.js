'use strict';

// CSV text: every non-empty field quoted, quotes doubled, one line feed
// after every record, no header.

function fieldText(value) {
  if (value === null || value === undefined || value === false) return '';
  if (value === true) return '"1"';
  let text;
  if (typeof value === 'string') {
    text = value;
  } else if (typeof value === 'number' || typeof value === 'bigint') {
    text = String(value);
  } else if (typeof value === 'object') {
    text = JSON.stringify(value);
  } else {
    text = String(value);
  }
  if (text === '') return '';
  return `"${text.replace(/"/g, '""')}"`;
}

function stringify(rows) {
  let out = '';
  for (const row of rows) {
    out += row.map(fieldText).join(',') + '\n';
  }
  return out;
}

module.exports = { stringify };
