// Reads a log line by line and hands each record to the handler of its
// kind, with its fields checked and converted. The first bad line stops the
// reading with a LogError that names it.

import { CsvError, CsvParser } from './csvparser.mjs';

export class LogError extends Error {
  constructor(lineNumber, message) {
    super(lineNumber > 0 ? `line ${lineNumber}: ${message}` : message);
    this.lineNumber = lineNumber;
  }
}

// What a handler throws for a record that does not fit the log.
export class RecordError extends Error {}

// Field types of a record description; they throw RecordError.
export function parseCount(text) {
  if (!/^(0|[1-9][0-9]*)$/.test(text) || !Number.isSafeInteger(Number(text))) {
    throw new RecordError(`"${text}" is not a whole number`);
  }
  return Number(text);
}
export function parseString(text) { return text; }

export class LogReader {
  #parser = new CsvParser();
  #dispatch;
  #pending = '';
  #lineNumber = 0;

  // `dispatch`: kind -> { fields: [parse...], rest: parse or undefined,
  // most: a number or undefined, handler(...values) }. Fields beyond
  // `fields` are allowed only with `rest`, which converts each of them (at
  // most `most` of them); the handler gets them as an array after the
  // others.
  constructor(dispatch) {
    this.#dispatch = dispatch;
  }

  get lineNumber() { return this.#lineNumber; }

  // Text of the log in any pieces; lines may be cut between them.
  processChunk(text) {
    // Only the new text is searched: a long line met in many pieces is
    // not scanned again with each.
    const lines = text.split('\n');
    if (lines.length === 1) {
      this.#pending += text;
      return;
    }
    lines[0] = this.#pending + lines[0];
    this.#pending = lines.pop();
    for (const line of lines) this.#processLine(line);
  }

  // The end of the log: a last line without a line end still counts.
  finish() {
    if (this.#pending !== '') this.#processLine(this.#pending);
    this.#pending = '';
  }

  #processLine(line) {
    this.#lineNumber++;
    if (line.endsWith('\r')) line = line.slice(0, -1);
    if (line === '') return;
    let fields;
    try {
      fields = this.#parser.parseLine(line);
    } catch (error) {
      if (error instanceof CsvError) throw new LogError(this.#lineNumber, error.message);
      throw error;
    }
    const [kind, ...rest] = fields;
    const record = Object.hasOwn(this.#dispatch, kind) ? this.#dispatch[kind] : undefined;
    if (record === undefined) {
      throw new LogError(this.#lineNumber, `unknown record "${kind}"`);
    }
    const count = record.fields.length;
    if (rest.length < count || (rest.length > count && record.rest === undefined)) {
      throw new LogError(this.#lineNumber,
                         `a "${kind}" record has ${count} fields, not ${rest.length}`);
    }
    if (record.most !== undefined && rest.length - count > record.most) {
      throw new LogError(this.#lineNumber, `a "${kind}" record names ` +
                         `${rest.length - count} frames, more than the ${record.most} a log holds`);
    }
    let values;
    try {
      values = record.fields.map((parse, i) => parse(rest[i]));
      if (record.rest !== undefined) values.push(rest.slice(count).map(record.rest));
      record.handler(...values);
    } catch (error) {
      if (error instanceof RecordError) {
        throw new LogError(this.#lineNumber, `"${kind}" record: ${error.message}`);
      }
      throw error;
    }
  }
}
