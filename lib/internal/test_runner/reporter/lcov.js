'use strict';

const { SafeSet } = primordials;

// Writes coverage in the lcov tracefile format from 'test:coverage'
// events. Runs that collect no coverage produce no output.

async function* lcovReporter(source) {
  for await (const { type, data } of source) {
    if (type !== 'test:coverage') continue;
    const files = data.summary?.files ?? [];
    let out = '';
    for (let i = 0; i < files.length; i++) {
      const file = files[i];
      out += `TN:\nSF:${file.path}\n`;
      const functions = file.functions ?? [];
      for (let j = 0; j < functions.length; j++) out += `FN:${functions[j].line},${functions[j].name}\n`;
      for (let j = 0; j < functions.length; j++) out += `FNDA:${functions[j].count},${functions[j].name}\n`;
      out += `FNF:${functions.length}\nFNH:${functions.filter((f) => f.count > 0).length}\n`;
      const branches = file.branches ?? [];
      const lines = file.lines ?? [];
      // "-" says the branch's block never ran; a branch not taken in code
      // that ran is a 0.
      const ran = new SafeSet();
      for (let j = 0; j < lines.length; j++) if (lines[j].count > 0) ran.add(lines[j].line);
      for (let j = 0; j < branches.length; j++) {
        const { line, count } = branches[j];
        const taken = count > 0 ? count : (ran.has(line) ? 0 : '-');
        out += `BRDA:${line},${j},0,${taken}\n`;
      }
      out += `BRF:${branches.length}\nBRH:${branches.filter((b) => b.count > 0).length}\n`;
      for (let j = 0; j < lines.length; j++) out += `DA:${lines[j].line},${lines[j].count}\n`;
      out += `LH:${lines.filter((l) => l.count > 0).length}\nLF:${lines.length}\nend_of_record\n`;
    }
    yield out;
  }
}

module.exports = lcovReporter;
