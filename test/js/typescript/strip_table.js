'use strict';

// Shared by the stripping tests: a case is written once, with the erased
// text between « and »; «; marks a region whose first place becomes ";".
// Returns the TypeScript input and the JavaScript that must come out.

function marked(text) {
  let input = '';
  let output = '';
  for (let i = 0; i < text.length; i++) {
    if (text[i] !== '«') {
      input += text[i];
      output += text[i];
      continue;
    }
    const semicolon = text[i + 1] === ';';
    const end = text.indexOf('»', i);
    const erased = text.slice(i + (semicolon ? 2 : 1), end);
    input += erased;
    let blank = erased.replace(/[^\r\n\u2028\u2029]/g, ' ');
    if (semicolon) blank = ';' + blank.slice(1);
    output += blank;
    i = end;
  }
  return { input, output };
}

module.exports = { marked };
