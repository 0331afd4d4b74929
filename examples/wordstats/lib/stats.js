'use strict';

// Word statistics of a text: counts per word, most frequent first.

function words(text, minLength) {
  return text
    .toLowerCase()
    .split(/[^a-z']+/)
    .filter((word) => word.length >= minLength);
}

function countWords(text, { minLength, stopWords }) {
  const skip = new Set(stopWords);
  const counts = new Map();
  let total = 0;
  for (const word of words(text, minLength)) {
    total++;
    if (skip.has(word)) continue;
    counts.set(word, (counts.get(word) || 0) + 1);
  }
  return { total, counts };
}

function topWords(counts, n) {
  return [...counts]
    .sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1))
    .slice(0, n);
}

module.exports = { countWords, topWords };
