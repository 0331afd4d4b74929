'use strict';

// The report text: one line per word with a bar of its count.

const { name } = require('../package.json');

function formatReport(source, stats, top) {
  const width = Math.max(...top.map(([word]) => word.length));
  const lines = [
    `${name} report for ${source}`,
    `${stats.total} words, ${stats.counts.size} distinct (stop words left out)`,
    '',
  ];
  for (const [word, count] of top) {
    lines.push(`${word.padEnd(width)}  ${'#'.repeat(count)} ${count}`);
  }
  return lines.join('\n') + '\n';
}

module.exports = { formatReport };
