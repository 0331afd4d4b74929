'use strict';

// Reads a text file, counts its words, writes a report file and prints a
// summary once the report is on disk.
//
//   vorn examples/wordstats [input.txt] [report.txt]

const fs = require('fs');
const path = require('path');
const config = require('./config.json');
const { countWords, topWords } = require('./lib/stats');
const { formatReport } = require('./lib/report');

const input = process.argv[2] || path.join(__dirname, 'sample.txt');
const output = process.argv[3] || 'wordstats-report.txt';

const text = fs.readFileSync(input, 'utf8');
const stats = countWords(text, config);
if (stats.total === 0) {
  console.error(`${input}: no words to count`);
  process.exitCode = 1;
} else {
  const top = topWords(stats.counts, config.top);
  fs.writeFileSync(output, formatReport(path.basename(input), stats, top));

  // The summary comes from a timer, after the report was written.
  const started = Date.now();
  setTimeout(() => {
    const written = fs.readFileSync(output, 'utf8').split('\n').length - 1;
    console.log(`wrote ${written} lines to ${output}`);
    console.log(`most frequent: ${top[0][0]} (${top[0][1]} times)`);
    console.log(`done in ${Date.now() - started} ms`);
  }, 10);
}
