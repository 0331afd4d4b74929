// Source maps of the scripts a tick log names: a script file that ends
// with a sourceMappingURL comment has its functions shown at their places
// in the original sources.

const kBase64 =
  'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const kDigit = new Map([...kBase64].map((c, i) => [c, i]));

export class SourceMapError extends Error {}

// Decodes the base-64 VLQ numbers of one segment.
function decodeSegment(text) {
  const values = [];
  let value = 0;
  let shift = 0;
  for (const c of text) {
    const digit = kDigit.get(c);
    if (digit === undefined) throw new SourceMapError(`bad character ${c} in mappings`);
    value += (digit & 31) * 2 ** shift;
    if (digit & 32) {
      shift += 5;
      if (shift > 30) throw new SourceMapError('a mapping value is too large');
      continue;
    }
    values.push(value % 2 === 1 ? -(value - 1) / 2 : value / 2);
    value = 0;
    shift = 0;
  }
  if (shift !== 0) throw new SourceMapError('a mapping value is cut short');
  return values;
}

export class SourceMap {
  // `payload`: the parsed map; `mapUrl`: where it was found, to resolve
  // its sources against.
  constructor(payload, mapUrl) {
    if (payload === null || typeof payload !== 'object' || payload.version !== 3 ||
        typeof payload.mappings !== 'string' || !Array.isArray(payload.sources)) {
      throw new SourceMapError('not a version 3 source map');
    }
    const root = typeof payload.sourceRoot === 'string' && payload.sourceRoot !== '' ?
      payload.sourceRoot.replace(/\/?$/, '/') : '';
    this.sources = payload.sources.map((source) => {
      try {
        return new URL(root + source, mapUrl).href;
      } catch {
        return String(source);
      }
    });
    // Per generated line: [column, source, line, column] segments, sorted.
    this.lines = [];
    let source = 0;
    let line = 0;
    let column = 0;
    for (const text of payload.mappings.split(';')) {
      const segments = [];
      let generated = 0;
      for (const segment of text.split(',')) {
        if (segment === '') continue;
        const v = decodeSegment(segment);
        generated += v[0];
        if (v.length < 4) continue;
        source += v[1];
        line += v[2];
        column += v[3];
        segments.push([generated, source, line, column]);
      }
      segments.sort((a, b) => a[0] - b[0]);
      this.lines.push(segments);
    }
  }

  // The original place of 0-based (line, column): { url, line, column },
  // 1-based, or null when the map says nothing about it.
  find(line, column) {
    const segments = this.lines[line];
    if (segments === undefined) return null;
    let found = null;
    for (const segment of segments) {
      if (segment[0] > column) break;
      found = segment;
    }
    if (found === null || this.sources[found[1]] === undefined) return null;
    return { url: this.sources[found[1]], line: found[2] + 1, column: found[3] + 1 };
  }
}

function decodeDataUrl(url) {
  const comma = url.indexOf(',');
  if (comma < 0) throw new SourceMapError('a data URL without data');
  const head = url.slice(5, comma);
  const data = url.slice(comma + 1);
  if (head.endsWith(';base64')) return Buffer.from(data, 'base64').toString('utf8');
  return decodeURIComponent(data);
}

// The map of the script at `scriptUrl` (a file: URL), or null when it names
// none. `readFile(path)` answers a file's text (a promise).
export async function loadSourceMap(scriptUrl, readFile) {
  if (!scriptUrl.startsWith('file:')) return null;
  const { fileURLToPath } = process.getBuiltinModule('url');
  const script = await readFile(fileURLToPath(scriptUrl));
  const found = [...script.matchAll(/^\/\/[#@] sourceMappingURL=(\S+)[ \t]*$/gm)].pop();
  if (found === undefined) return null;
  const reference = found[1];
  let text;
  let mapUrl;
  if (reference.startsWith('data:')) {
    text = decodeDataUrl(reference);
    mapUrl = scriptUrl;
  } else {
    mapUrl = new URL(reference, scriptUrl).href;
    if (!mapUrl.startsWith('file:')) return null;
    text = await readFile(fileURLToPath(mapUrl));
  }
  let payload;
  try {
    payload = JSON.parse(text);
  } catch (error) {
    throw new SourceMapError(`not JSON: ${error.message}`);
  }
  return new SourceMap(payload, mapUrl);
}
