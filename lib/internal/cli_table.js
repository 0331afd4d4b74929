'use strict';

// Box-drawn tables for console.table: cells centred by display width, so
// wide characters and emoji line up in a terminal.

const {
  ArrayPrototypeJoin,
  ArrayPrototypeMap,
  MathFloor,
  MathMax,
  StringPrototypeRepeat,
} = primordials;

const { getStringWidth } = require('internal/util/inspect');

const kChars = {
  __proto__: null,
  topLeft: '┌', topMiddle: '┬', topRight: '┐',
  middleLeft: '├', middleMiddle: '┼', middleRight: '┤',
  bottomLeft: '└', bottomMiddle: '┴', bottomRight: '┘',
  horizontal: '─', vertical: '│',
};

function renderRow(row, widths) {
  const cells = ArrayPrototypeMap(row, (cell, i) => {
    const needed = widths[i] - getStringWidth(cell);
    const left = MathFloor(needed / 2);
    return `${StringPrototypeRepeat(' ', left)}${cell}${StringPrototypeRepeat(' ', needed - left)}`;
  });
  return `${kChars.vertical}${ArrayPrototypeJoin(cells, kChars.vertical)}${kChars.vertical}`;
}

/**
 * The table of `head` (column titles) over `rows` (lists of cell texts,
 * each as long as `head`), one line per row.
 */
function table(head, rows) {
  const widths = ArrayPrototypeMap(head, (h) => getStringWidth(h) + 2);
  for (let r = 0; r < rows.length; r++) {
    const row = rows[r];
    for (let i = 0; i < row.length; i++) widths[i] = MathMax(widths[i], getStringWidth(row[i]) + 2);
  }
  const divider = ArrayPrototypeMap(widths, (w) => StringPrototypeRepeat(kChars.horizontal, w));
  let result = `${kChars.topLeft}${ArrayPrototypeJoin(divider, kChars.topMiddle)}${kChars.topRight}\n` +
    `${renderRow(head, widths)}\n` +
    `${kChars.middleLeft}${ArrayPrototypeJoin(divider, kChars.middleMiddle)}${kChars.middleRight}\n`;
  for (let r = 0; r < rows.length; r++) result += `${renderRow(rows[r], widths)}\n`;
  result += `${kChars.bottomLeft}${ArrayPrototypeJoin(divider, kChars.bottomMiddle)}${kChars.bottomRight}`;
  return result;
}

module.exports = table;
