'use strict';

// TAP version 13 output: subtests indented four spaces per level, a YAML
// block after each result, and the totals as comments.

const {
  ArrayPrototypePush,
  StringPrototypeEndsWith,
  StringPrototypeReplace,
  StringPrototypeReplaceAll,
  StringPrototypeSlice,
  StringPrototypeSplit,
  hardenRegExp,
  StringPrototypeRepeat,
} = primordials;

const kNameSpecials = hardenRegExp(/[\\#]/g);
const { coverageLines, directive, formatError, summaryLines } = require('internal/test_runner/reporter/utils');

function pad(nesting) {
  return StringPrototypeRepeat('    ', nesting);
}

// Names may not carry '#' or '\' unescaped, nor line breaks.
function escapeName(name) {
  return StringPrototypeReplaceAll(StringPrototypeReplace(`${name}`, kNameSpecials, '\\$&'), '\n', '\\n');
}

function yamlString(value) {
  return `'${StringPrototypeReplaceAll(`${value}`, "'", "''")}'`;
}

function yamlBlock(key, text, prefix) {
  const lines = StringPrototypeSplit(`${text}`, '\n');
  let out = `${prefix}${key}: |-\n`;
  for (let i = 0; i < lines.length; i++) out += `${prefix}  ${lines[i]}\n`;
  return out;
}

function details(data) {
  const prefix = `${pad(data.nesting)}  `;
  let out = `${prefix}---\n${prefix}duration_ms: ${data.details?.duration_ms ?? 0}\n`;
  if (data.details?.type) out += `${prefix}type: ${yamlString(data.details.type)}\n`;
  const error = data.details?.error;
  if (error) {
    if (data.file && data.line !== undefined) out += `${prefix}location: ${yamlString(`${data.file}:${data.line}:${data.column}`)}\n`;
    out += `${prefix}failureType: ${yamlString(error.failureType ?? 'testCodeFailure')}\n`;
    const cause = error.cause ?? error;
    out += yamlBlock('error', cause?.message ?? `${cause}`, prefix);
    if (cause?.code) out += `${prefix}code: ${yamlString(cause.code)}\n`;
    if (cause && typeof cause === 'object' && 'operator' in cause) {
      const { inspect } = require('internal/util/inspect');
      out += yamlBlock('expected', inspect(cause.expected), prefix);
      out += yamlBlock('actual', inspect(cause.actual), prefix);
      out += `${prefix}operator: ${yamlString(cause.operator)}\n`;
    }
    out += yamlBlock('stack', formatError(error), prefix);
  }
  return `${out}${prefix}...\n`;
}

async function* tapReporter(source) {
  yield 'TAP version 13\n';
  for await (const { type, data } of source) {
    switch (type) {
      case 'test:start':
        yield `${pad(data.nesting)}# Subtest: ${escapeName(data.name)}\n`;
        break;
      case 'test:pass':
      case 'test:fail': {
        const ok = type === 'test:pass' ? 'ok' : 'not ok';
        yield `${pad(data.nesting)}${ok} ${data.testNumber} - ${escapeName(data.name)}${directive(data)}\n` + details(data);
        break;
      }
      case 'test:plan':
        yield `${pad(data.nesting)}1..${data.count}\n`;
        break;
      case 'test:coverage': {
        const lines = data.summary === undefined ? [] : coverageLines(data.summary);
        for (let i = 0; i < lines.length; i++) yield `# ${lines[i]}\n`;
        break;
      }
      case 'test:diagnostic':
        yield `${pad(data.nesting)}# ${StringPrototypeReplaceAll(`${data.message}`, '\n', `\n${pad(data.nesting)}# `)}\n`;
        break;
      case 'test:stdout':
      case 'test:stderr': {
        let message = `${data.message}`;
        if (StringPrototypeEndsWith(message, '\n')) message = StringPrototypeSlice(message, 0, -1);
        const lines = StringPrototypeSplit(message, '\n');
        let out = '';
        for (let i = 0; i < lines.length; i++) out += `# ${lines[i]}\n`;
        yield out;
        break;
      }
      case 'test:summary': {
        if (data.file !== undefined) break;
        const lines = summaryLines(data);
        let out = '';
        for (let i = 0; i < lines.length; i++) out += `# ${lines[i][0]} ${lines[i][1]}\n`;
        yield out;
        break;
      }
      default:
        break;
    }
  }
}

module.exports = tapReporter;
module.exports.ArrayPrototypePush = ArrayPrototypePush;
