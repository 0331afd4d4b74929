// The Debugger domain's scripts: the ids, URLs and texts of the sources a
// session knows, and the commands that read a script's source.
// A unit of the protocol agent (see inspector_protocol_agent.js): it sees
// only what `shared` holds and hands back what it returns.
function makeDebuggerScripts(shared) {
const {command, expectRefusal, serverError, urlOfName} = shared;

// Scripts are reported per source (one protocol script per compiled text);
// lines are zero-based in the protocol and one-based in the engine, columns
// zero-based in both.

let nextScriptId = 1;
const scriptIds = new WeakMap();  // Debugger.Source -> id, shared by sessions
// The engine's own number for a source where it has one, so profiles and
// coverage (which carry it) name scripts as scriptParsed does.
function sourceIdOf(source) {
  let id = scriptIds.get(source);
  if (id === undefined) {
    let engineId;
    // A source the engine numbers not (a wasm module's) throws: it gets an id of ours.
    try { engineId = source.id; } catch (e) { expectRefusal(e); }
    id = Number.isInteger(engineId) && engineId > 0 ? String(engineId) : 'x' + nextScriptId++;
    scriptIds.set(source, id);
  }
  return id;
}
function scriptIdOf(script) { return sourceIdOf(script.source); }

// What the protocol calls a script: a file path becomes the embedder's URL
// for it; code made by eval, new Function or an evaluation has no URL, as
// the user wrote no file for it (the engine names it "file line N > eval").
const kEvalIntroductions = new Set(['eval', 'Function', 'GeneratorFunction', 'AsyncFunction',
                                    'AsyncGeneratorFunction', 'debugger eval']);

// The path a file's source was compiled under ('' for anything else).
function fileName(source) {
  try {
    return sourceUrl(source) !== '' && typeof source.url === 'string' ? source.url : '';
  } catch (e) {
    expectRefusal(e);
    return '';
  }
}

const sourceUrls = new WeakMap();  // Debugger.Source -> protocol URL
function sourceUrl(source) {
  let url = sourceUrls.get(source);
  if (url !== undefined) return url;
  url = '';
  try {
    if (source.displayURL) url = source.displayURL;
    else if (!kEvalIntroductions.has(source.introductionType)) url = urlOfName(source.url);
    // A source whose URL the engine will not give (a wasm module's) has none.
  } catch (e) { expectRefusal(e); }
  sourceUrls.set(source, url);
  return url;
}

function hashOf(text) {
  // FNV-1a, 32 bits, over the UTF-16 code units; enough to tell texts apart.
  let hash = 0x811c9dc5;
  for (let n = 0; n < text.length; ++n) {
    hash ^= text.charCodeAt(n);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash.toString(16).padStart(8, '0');
}

function sourceText(source) {
  try {
    const text = source.text;
    return typeof text === 'string' ? text : '';
  } catch (e) {
    expectRefusal(e);
    return '';
  }
}

// Where a source's text starts in its file: the engine's first line is
// the text's first line.
function lineBase(source) {
  const start = source.startLine;
  return typeof start === 'number' && start > 0 ? start : 1;
}

function requireEnabled(session) {
  if (!session.debuggerEnabled) throw serverError('Debugger agent is not enabled');
}

function sourceById(session, scriptId) {
  const source = session.knownSources.get(scriptId);
  if (source === undefined) throw serverError('No script for id: ' + scriptId);
  return source;
}

command('Debugger.getScriptSource', {scriptId: 'string'}, (session, p) => {
  requireEnabled(session);
  return {scriptSource: sourceText(sourceById(session, p.scriptId))};
});

function escapeRegExp(text) { return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'); }

command('Debugger.searchInContent', {
  scriptId: 'string', query: 'string', caseSensitive: 'boolean?', isRegex: 'boolean?',
}, (session, p) => {
  requireEnabled(session);
  const source = sourceById(session, p.scriptId);
  let regex;
  try {
    regex = new RegExp(p.isRegex ? p.query : escapeRegExp(p.query), p.caseSensitive ? '' : 'i');
  } catch (e) {
    throw serverError('Invalid regular expression: ' + p.query);
  }
  const first = lineBase(source) - 1;
  const result = [];
  const lines = sourceText(source).split('\n');
  for (let n = 0; n < lines.length; ++n) {
    const line = lines[n].endsWith('\r') ? lines[n].slice(0, -1) : lines[n];
    if (regex.test(line)) result.push({lineNumber: n + first, lineContent: line});
  }
  return {result};
});

return {fileName, hashOf, lineBase, requireEnabled, scriptIdOf, sourceById, sourceIdOf, sourceText,
        sourceUrl};
}
