'use strict';

// JUnit XML: suites become <testsuite>, tests <testcase> with <failure> or
// <skipped>; tests at the top level sit directly under <testsuites>.

const {
  ArrayPrototypePop,
  ArrayPrototypePush,
  StringPrototypeReplace,
  hardenRegExp,
  StringPrototypeRepeat,
} = primordials;
const { formatError } = require('internal/test_runner/reporter/utils');

const kXmlSpecials = hardenRegExp(/[<>&"'\u0000-\u0008\u000b\u000c\u000e-\u001f]/g);

function escapeXml(text) {
  return StringPrototypeReplace(`${text}`, kXmlSpecials, (c) => {
    switch (c) {
      case '<': return '&lt;';
      case '>': return '&gt;';
      case '&': return '&amp;';
      case '"': return '&quot;';
      case "'": return '&apos;';
      default: return `&#${c.charCodeAt(0)};`;
    }
  });
}

function attributes(attrs) {
  let out = '';
  for (const key in attrs) out += ` ${key}="${escapeXml(attrs[key])}"`;
  return out;
}

function seconds(ms) {
  return `${(ms ?? 0) / 1000}`;
}

function countCases(node, counts) {
  for (let i = 0; i < node.children.length; i++) {
    const child = node.children[i];
    if (child.isSuite) {
      countCases(child, counts);
      continue;
    }
    counts.tests++;
    if (child.data.skip !== undefined || child.data.todo !== undefined) counts.skipped++;
    else if (child.failed) counts.failures++;
  }
  return counts;
}

function render(node, depth) {
  const pad = StringPrototypeRepeat('\t', depth);
  const { data } = node;
  if (node.isSuite) {
    const counts = countCases(node, { tests: 0, failures: 0, skipped: 0 });
    let out = `${pad}<testsuite${attributes({
      name: data.name, time: seconds(data.details?.duration_ms), disabled: 0, errors: 0,
      tests: counts.tests, failures: counts.failures, skipped: counts.skipped,
      hostname: require('os').hostname(),
    })}>\n`;
    for (let i = 0; i < node.children.length; i++) out += render(node.children[i], depth + 1);
    return `${out}${pad}</testsuite>\n`;
  }
  const attrs = attributes({ name: data.name, time: seconds(data.details?.duration_ms), classname: 'test' });
  let inner = '';
  if (data.skip !== undefined || data.todo !== undefined) {
    const reason = data.skip !== undefined ? data.skip : data.todo;
    inner += `${pad}\t<skipped${attributes({ type: data.skip !== undefined ? 'skipped' : 'todo', message: reason === true ? '' : reason })}/>\n`;
  }
  if (node.failed) {
    const error = data.details?.error;
    const cause = error?.cause ?? error;
    inner += `${pad}\t<failure${attributes({ type: error?.failureType ?? 'testCodeFailure', message: cause?.message ?? '' })}>\n` +
      `${escapeXml(formatError(error))}\n${pad}\t</failure>\n`;
  }
  for (let i = 0; i < node.children.length; i++) inner += render(node.children[i], depth + 1);
  return inner === '' ? `${pad}<testcase${attrs}/>\n` : `${pad}<testcase${attrs}>\n${inner}${pad}</testcase>\n`;
}

async function* junitReporter(source) {
  const root = { children: [] };
  const stack = [root];
  yield '<?xml version="1.0" encoding="utf-8"?>\n<testsuites>\n';
  for await (const { type, data } of source) {
    if (type === 'test:start') {
      const node = { children: [], data };
      ArrayPrototypePush(stack[stack.length - 1].children, node);
      ArrayPrototypePush(stack, node);
    } else if (type === 'test:pass' || type === 'test:fail') {
      const node = stack.length > 1 ? ArrayPrototypePop(stack) : { children: [] };
      node.data = data;
      node.failed = type === 'test:fail' && data.todo === undefined;
      node.isSuite = data.details?.type === 'suite' || node.children.length > 0;
      if (data.nesting === 0) {
        root.children.length = 0;
        yield render(node, 1);
      }
    } else if (type === 'test:summary' && data.file === undefined) {
      const c = data.counts;
      yield `\t<!-- tests ${c.tests} -->\n\t<!-- suites ${c.suites} -->\n\t<!-- pass ${c.passed} -->\n` +
        `\t<!-- fail ${c.failed} -->\n\t<!-- cancelled ${c.cancelled} -->\n\t<!-- skipped ${c.skipped} -->\n` +
        `\t<!-- todo ${c.todo} -->\n\t<!-- duration_ms ${data.duration_ms} -->\n`;
    }
  }
  yield '</testsuites>\n';
}

module.exports = junitReporter;
