// Turns a tick log written by `vorn --prof` into a report: ticks by
// category, a flat profile of the running functions, and a bottom-up
// profile that shows who called them.
//
// The log (docs/profiling.md): CSV records, one a line:
//   vorn-ticks,<version>,<pid>,<interval us>        first, once
//   code,<id>,<js|builtin>,<name>,<url>,<line>,<column>
//   tick,<time us>,<js|native|gc|idle>[,<code id>...]   ids innermost first
//   end,<time us>,<ticks>                          last, once

import { CodeEntry, CodeMap } from './codemap.mjs';
import { LogError, LogReader, RecordError, parseCount, parseString } from './logreader.mjs';
import { Profile } from './profile.mjs';
import { buildView } from './profile_view.mjs';
import { loadSourceMap, SourceMapError } from './sourcemap.mjs';

export const kFormatVersion = 1;
const kKinds = new Set(['js', 'builtin']);
const kStates = new Set(['js', 'native', 'gc', 'idle']);
const kMostFrames = 255;
// Callers with a smaller share of their callee's ticks are left out of the
// bottom-up profile.
const kHeavyThresholdPercent = 2;

// Opens `path` for reading when it is a regular file: a device such as
// /dev/zero would never end and a FIFO would wait for a writer (the open,
// non-blocking, does not). Those close again and throw NotRegularFile; a
// directory is left to fail its first read.
class NotRegularFile extends Error {}

async function openRegularFile(fs, path) {
  const { O_RDONLY, O_NONBLOCK } = fs.constants;
  const handle = await fs.promises.open(path, O_RDONLY | O_NONBLOCK);
  let regular = false;
  try {
    const stats = await handle.stat();
    regular = stats.isFile() || stats.isDirectory();
  } finally {
    if (!regular) await handle.close();
  }
  if (!regular) throw new NotRegularFile(`${path} is not a regular file`);
  return handle;
}

function oneOf(set, what) {
  return (text) => {
    if (!set.has(text)) throw new RecordError(`"${text}" is not a ${what}`);
    return text;
  };
}

export class TickProcessor {
  codeMap = new CodeMap();
  profile = new Profile();
  counts = { js: 0, builtin: 0, native: 0, gc: 0, idle: 0, unaccounted: 0 };
  totalTicks = 0;
  header = null;
  endTicks = null;
  warnings = [];
  #reader;
  // A header record was met, even one this tool refuses.
  #headerMet = false;

  constructor() {
    this.#reader = new LogReader({
      'vorn-ticks': {
        fields: [parseCount, parseCount, parseCount],
        handler: (version, pid, interval) => this.#onHeader(version, pid, interval),
      },
      'code': {
        fields: [parseCount, oneOf(kKinds, 'code kind'), parseString, parseString,
                 parseCount, parseCount],
        handler: (id, kind, name, url, line, column) =>
          this.#onCode(id, new CodeEntry(kind, name, url, line, column)),
      },
      'tick': {
        fields: [parseCount, oneOf(kStates, 'state')],
        rest: parseCount,
        // The profiler keeps the innermost 255 frames of a stack.
        most: kMostFrames,
        handler: (time, state, stack) => this.#onTick(state, stack),
      },
      'end': {
        fields: [parseCount, parseCount],
        handler: (time, ticks) => this.#onEnd(ticks),
      },
    });
  }

  #checkOrder() {
    if (this.header === null) throw new RecordError('comes before the "vorn-ticks" header');
    if (this.endTicks !== null) throw new RecordError('comes after the "end" record');
  }

  #onHeader(version, pid, interval) {
    this.#headerMet = true;
    if (this.header !== null) throw new RecordError('a second header');
    if (version !== kFormatVersion) {
      throw new RecordError(`version ${version} is not supported (this tool reads ` +
                            `version ${kFormatVersion})`);
    }
    this.header = { pid, interval };
  }

  #onCode(id, entry) {
    this.#checkOrder();
    if (!this.codeMap.addCode(id, 1, entry)) throw new RecordError(`code ${id} is defined twice`);
  }

  #onTick(state, ids) {
    this.#checkOrder();
    if (state !== 'js' && ids.length > 0) {
      throw new RecordError(`a "${state}" tick has no stack`);
    }
    if (state === 'js' && ids.length === 0) throw new RecordError('a "js" tick without a stack');
    this.totalTicks++;
    if (state !== 'js') {
      this.counts[state]++;
      return;
    }
    const stack = ids.map((id) => this.codeMap.findEntry(id));
    if (stack.includes(null)) {
      // Code the log never described: counted, but placed nowhere.
      this.counts.unaccounted++;
      return;
    }
    this.counts[stack[0].kind]++;
    this.profile.recordTick(stack);
  }

  #onEnd(ticks) {
    this.#checkOrder();
    if (ticks !== this.totalTicks) {
      throw new RecordError(`counts ${ticks} ticks, the log holds ${this.totalTicks}`);
    }
    this.endTicks = ticks;
  }

  // Reads the log at `path` with the file system module `fs`; LogError
  // for what it cannot read or make sense of.
  async processLogFile(path, fs) {
    let handle;
    try {
      handle = await openRegularFile(fs, path);
    } catch (error) {
      if (error instanceof NotRegularFile) throw new LogError(0, error.message);
      throw new LogError(0, `cannot open ${path}: ${error.message}`);
    }
    const decoder = new TextDecoder('utf-8', { fatal: true });
    const buffer = Buffer.alloc(64 * 1024);
    let size = 0;
    try {
      for (;;) {
        let bytesRead;
        try {
          ({ bytesRead } = await handle.read(buffer, 0, buffer.length, null));
        } catch (error) {
          throw new LogError(0, `cannot read ${path}: ${error.message}`);
        }
        size += bytesRead;
        const text = this.#decode(decoder, buffer.subarray(0, bytesRead), bytesRead === 0);
        this.#process(() => this.#reader.processChunk(text));
        if (bytesRead === 0) break;
      }
      this.#process(() => this.#reader.finish());
    } finally {
      await handle.close();
    }
    if (size === 0) throw new LogError(0, `${path} is empty`);
    if (this.header === null) throw new LogError(0, `${path} holds no records`);
    if (this.endTicks === null) {
      this.warnings.push(`${path} has no "end" record: the log may have been cut short`);
    }
    await this.#applySourceMaps(fs);
  }

  #decode(decoder, bytes, last) {
    try {
      return decoder.decode(bytes, { stream: !last });
    } catch {
      // The chunk continues the line after the last one read; find the
      // line of the first bad byte.
      const check = new TextDecoder('utf-8', { fatal: true });
      let line = this.#reader.lineNumber + 1;
      for (let start = 0; ; line++) {
        const end = bytes.indexOf(10, start);
        try {
          check.decode(bytes.subarray(start, end < 0 ? bytes.length : end));
        } catch {
          break;
        }
        if (end < 0) break;
        start = end + 1;
      }
      throw new LogError(line, 'not UTF-8 text');
    }
  }

  #process(step) {
    try {
      step();
    } catch (error) {
      // Whatever does not begin like a tick log is not one.
      if (error instanceof LogError && !this.#headerMet) {
        throw new LogError(0, 'not a vorn tick log: it does not begin with a ' +
                              '"vorn-ticks" record');
      }
      throw error;
    }
  }

  async #applySourceMaps(fs) {
    const readFile = async (file) => {
      const handle = await openRegularFile(fs, file);
      try {
        return await handle.readFile('utf8');
      } finally {
        await handle.close();
      }
    };
    const byUrl = new Map();
    for (const entry of this.codeMap.entries()) {
      if (entry.kind !== 'js') continue;
      if (!byUrl.has(entry.url)) byUrl.set(entry.url, []);
      byUrl.get(entry.url).push(entry);
    }
    for (const [url, entries] of byUrl) {
      let map;
      try {
        map = await loadSourceMap(url, readFile);
      } catch (error) {
        // A script that is gone names no map; a map that is broken or gone
        // is worth saying.
        if (error instanceof SourceMapError || error.syscall !== 'open' ||
            error.path !== urlPath(url)) {
          this.warnings.push(`source map of ${url} ignored: ${error.message}`);
        }
        continue;
      }
      if (map === null) continue;
      for (const entry of entries) {
        if (entry.line > 0) entry.source = map.find(entry.line - 1, Math.max(entry.column - 1, 0));
      }
    }
  }

  // The report, as text.
  report(logName) {
    const lines = [];
    const total = this.totalTicks;
    // Shares outside native code: what the program's own code can change.
    const nonlib = total - this.counts.native;
    const percent = (n, of) => (of === 0 ? 0 : (n * 100) / of).toFixed(1) + '%';
    const row = (ticks, name, nonlibShare = true) =>
      String(ticks).padStart(8) + percent(ticks, total).padStart(8) +
      (nonlibShare ? percent(ticks, nonlib) : '').padStart(8) + '  ' + name;
    const header = '   ticks   total  nonlib  name';

    lines.push(`Tick profile of ${logName}: ${total} ticks, one every ` +
               `${this.header.interval} us, process ${this.header.pid}`);
    lines.push('', ' [Summary]:', header);
    lines.push(row(this.counts.js, 'JavaScript'));
    lines.push(row(this.counts.builtin, 'Built-in scripts'));
    lines.push(row(this.counts.native, 'Native code', false));
    lines.push(row(this.counts.gc, 'GC'));
    lines.push(row(this.counts.idle, 'Idle'));
    lines.push(row(this.counts.unaccounted, 'Unaccounted'));

    lines.push('', ' [Flat profile]:', header);
    for (const { entry, ticks } of this.profile.flat()) {
      lines.push(row(ticks, entry.displayName()));
    }

    lines.push('', ' [Bottom up (heavy) profile]:');
    lines.push('  Each function that ran is followed by its callers, indented; ' +
               'parent is the share of', '  the ticks of the line above ' +
               `(of all ticks on the first level); below ${kHeavyThresholdPercent}% left out.`);
    lines.push('', '   ticks  parent  name');
    for (const node of buildView(this.profile.bottomUp, total, kHeavyThresholdPercent)) {
      lines.push(String(node.ticks).padStart(8) +
                 (node.parentPercent.toFixed(1) + '%').padStart(8) + '  ' +
                 '  '.repeat(node.depth) + node.entry.displayName());
    }
    lines.push('');
    return lines.join('\n');
  }
}

function urlPath(url) {
  try {
    return process.getBuiltinModule('url').fileURLToPath(url);
  } catch {
    return undefined;
  }
}
