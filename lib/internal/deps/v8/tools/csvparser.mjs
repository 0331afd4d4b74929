// One record of a tick log: comma-separated fields, a field with a comma
// or a quote put in double quotes (a quote inside doubled), and in every
// field the escapes \\, \n and \r, so that a record never spans lines.

export class CsvError extends Error {}

function unescape(text) {
  if (!text.includes('\\')) return text;
  let out = '';
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c !== '\\') {
      out += c;
      continue;
    }
    const next = text[++i];
    if (next === '\\') out += '\\';
    else if (next === 'n') out += '\n';
    else if (next === 'r') out += '\r';
    else if (next === undefined) throw new CsvError('a backslash ends the line');
    else throw new CsvError(`unknown escape \\${next}`);
  }
  return out;
}

export class CsvParser {
  // The fields of `line` (without its line end), as strings.
  parseLine(line) {
    const fields = [];
    let at = 0;
    for (;;) {
      let raw;
      if (line[at] === '"') {
        raw = '';
        let i = at + 1;
        for (;;) {
          const close = line.indexOf('"', i);
          if (close < 0) throw new CsvError('a quoted field is not closed');
          raw += line.slice(i, close);
          if (line[close + 1] === '"') {
            raw += '"';
            i = close + 2;
            continue;
          }
          at = close + 1;
          break;
        }
        if (at < line.length && line[at] !== ',') {
          throw new CsvError(`text after a closing quote at column ${at + 1}`);
        }
      } else {
        let end = line.indexOf(',', at);
        if (end < 0) end = line.length;
        raw = line.slice(at, end);
        if (raw.includes('"')) {
          throw new CsvError(`a quote inside an unquoted field at column ${at + 1}`);
        }
        at = end;
      }
      fields.push(unescape(raw));
      if (at >= line.length) return fields;
      at++;  // the comma
    }
  }
}
