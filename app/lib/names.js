'use strict';

// Names that come from the service or the user (titles, sheet names) are
// cleaned before they become parts of paths or reach the terminal.

// Control characters (C0, DEL, C1) would let a name move the cursor or
// rewrite the screen.
function cleanForTerminal(text) {
  // eslint-disable-next-line no-control-regex
  return String(text).replace(/[\u0000-\u001f\u007f-\u009f]/g, '?');
}

// One path component: no separators, no control characters, never "." or
// "..", never empty.
function cleanPathComponent(text, fallback = '_') {
  let name = cleanForTerminal(text)
    .replace(/[\\/:*?<>|"]/g, '_')
    .trim();
  if (name === '' || /^\.+$/.test(name)) name = fallback;
  return name;
}

// "1 document", "2 documents": a count with its noun.
function countOf(count, noun, plural = `${noun}s`) {
  return `${count} ${count === 1 ? noun : plural}`;
}

module.exports = { cleanForTerminal, cleanPathComponent, countOf };
