'use strict';

// Utilities of the debugger client: reading its command line, starting the
// program it debugs, and turning protocol values into text.

const {
  ArrayPrototypeJoin,
  ArrayPrototypePush,
  ArrayPrototypeSlice,
  BigInt,
  Error,
  Number,
  NumberIsInteger,
  NumberParseInt,
  Promise,
  RegExpPrototypeExec,
  SafeSet,
  StringPrototypeReplace,
  StringPrototypeSplit,
  StringPrototypeStartsWith,
  StringPrototypeTrim,
  Symbol,
  hardenRegExp,
  StringPrototypePadStart,
} = primordials;

const { spawn } = require('child_process');
const path = require('path');
const { fileURLToPath } = require('internal/url');
const { inspect } = require('internal/util/inspect');
const { isHostPort } = require('internal/debugger/inspect_client');

const kDefaultHost = '127.0.0.1';
const kDefaultPort = 9229;

function usageError(message) {
  const err = new Error(message);
  err.code = 'ERR_DEBUGGER_ERROR';
  return err;
}

/**
 * Reads `inspect`'s own arguments (those after the word "inspect").
 * The result is one of
 *   {kind: 'script', script, scriptArgs, host, port, execArgv, probes, json}
 *   {kind: 'pid', pid, host, port} (port 0: find it)
 *   {kind: 'remote', host, port}
 * `probes` ([{file, line, expressions}]) asks for probe mode.
 */
function parseArguments(args) {
  let host = kDefaultHost;
  let port = 0;
  let portGiven = false;
  const execArgv = [];
  const probes = [];
  let json = false;
  let i = 0;
  for (; i < args.length; i++) {
    const arg = args[i];
    let match;
    if (arg === '--probe') {
      const location = args[++i];
      match = location !== undefined && RegExpPrototypeExec(/^(.+):(\d+)$/, location);
      if (!match || Number(match[2]) < 1) throw usageError('--probe needs FILE:LINE (lines count from 1)');
      ArrayPrototypePush(probes, { file: match[1], line: Number(match[2]), expressions: [] });
    } else if (arg === '--expr') {
      const expression = args[++i];
      if (probes.length === 0) throw usageError('--expr belongs to the --probe before it');
      if (expression === undefined || expression === '') throw usageError('--expr needs an expression');
      ArrayPrototypePush(probes[probes.length - 1].expressions, expression);
    } else if (arg === '--json') {
      json = true;
    } else if (arg === '-p' || arg === '--pid') {
      const text = args[i + 1];
      if (text === undefined || !RegExpPrototypeExec(/^\d+$/, text))
        throw usageError(`${arg} needs a process id`);
      const pid = Number(text);
      if (!NumberIsInteger(pid) || pid <= 0 || pid > 0x7fffffff)
        throw usageError(`"${text}" is not a process id`);
      if (i + 2 !== args.length) throw usageError(`Unexpected argument after the process id: ${args[i + 2]}`);
      if (probes.length > 0) throw usageError('--probe needs a script to start');
      return { kind: 'pid', pid, host, port: portGiven ? port : 0 };
    } else if ((match = RegExpPrototypeExec(/^--port=(.*)$/, arg)) !== null) {
      port = parsePort(match[1]);
      portGiven = true;
    } else if (StringPrototypeStartsWith(arg, '--') && arg !== '--') {
      // Runtime options for the program, passed on to it.
      ArrayPrototypePush(execArgv, arg);
    } else {
      if (arg === '--') i++;
      break;
    }
  }
  if (i >= args.length) throw usageError('Usage: vorn inspect [--port=PORT] [--probe FILE:LINE [--expr EXPR]...]... [--json] ' +
                                             'SCRIPT [ARGS...] | -p PID | HOST:PORT');
  const first = args[i];
  if (isHostPort(first) && i + 1 === args.length && execArgv.length === 0 && probes.length === 0) {
    const match = RegExpPrototypeExec(/^(\[[^\]]+\]|[^:/]+):(\d+)$/, first);
    let remoteHost = match[1];
    if (remoteHost[0] === '[') remoteHost = remoteHost.slice(1, -1);
    return { kind: 'remote', host: remoteHost, port: parsePort(match[2]) };
  }
  if (json && probes.length === 0) throw usageError('--json is for probe mode (--probe FILE:LINE)');
  return { kind: 'script', script: first, scriptArgs: ArrayPrototypeSlice(args, i + 1), host, port, execArgv,
           probes, json };
}

function parsePort(text) {
  const port = RegExpPrototypeExec(/^\d{1,5}$/, text) ? Number(text) : -1;
  if (port < 0 || port > 65535) throw usageError(`"${text}" is not a port number (0 to 65535)`);
  return port;
}

/**
 * Starts the program paused at its first statement, its output passed on.
 * Resolves with {child, host, port} once it listens.
 */
function launchTarget(target, output) {
  return new Promise((resolve, reject) => {
    const argv = [...target.execArgv, `--inspect-brk=${target.host}:${target.port}`,
                  target.script, ...target.scriptArgs];
    const child = spawn(process.execPath, argv, { stdio: ['inherit', 'pipe', 'pipe'] });
    let listening = false;
    // Whole lines only, so the shell can keep its prompt below them.
    const splitter = (onLine) => {
      let pending = '';
      return {
        push(chunk) {
          pending += chunk;
          let end;
          while ((end = pending.indexOf('\n')) !== -1) {
            onLine(pending.slice(0, end));
            pending = pending.slice(end + 1);
          }
        },
        flush() {
          if (pending !== '') onLine(pending);
          pending = '';
        },
      };
    };
    const stdout = splitter(output);
    const stderr = splitter((line) => {
      const match = RegExpPrototypeExec(/^Debugger listening on ws:\/\/(\[[^\]]+\]|[^:/]+):(\d+)\//, line);
      if (match !== null && !listening) {
        listening = true;
        let host = match[1];
        if (host[0] === '[') host = host.slice(1, -1);
        resolve({ child, host, port: Number(match[2]) });
      } else if (!isServerNotice(line)) {
        output(line);
      }
    });
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stdout.on('data', (chunk) => stdout.push(chunk));
    child.stderr.on('data', (chunk) => stderr.push(chunk));
    child.on('error', (err) => {
      if (!listening) reject(err);
    });
    child.on('exit', (code, signal) => {
      stdout.flush();
      stderr.flush();
      if (!listening) {
        reject(usageError(`The program ended before its debugger started (${
          signal ? `signal ${signal}` : `exit code ${code}`})`));
      }
    });
  });
}

// The server's own notices on the program's standard error; the shell
// says these things its own way.
function isServerNotice(line) {
  return RegExpPrototypeExec(
    /^(Debugger (listening|ending) on |For help, see: |Debugger attached\.|Waiting for the debugger to disconnect\.\.\.)/,
    line) !== null;
}

/**
 * The TCP ports a process listens on, as [{host, port}], read from /proc
 * (empty where that cannot be read): after SIGUSR1 the debugger server is
 * one of them, on whatever --inspect-port the process was given.
 */
function listeningPorts(pid) {
  const fs = require('fs');
  const inodes = new SafeSet();
  let entries;
  try {
    entries = fs.readdirSync(`/proc/${pid}/fd`);
  } catch {
    return [];
  }
  for (const entry of entries) {
    let link;
    try {
      link = fs.readlinkSync(`/proc/${pid}/fd/${entry}`);
    } catch {
      continue;
    }
    const match = RegExpPrototypeExec(/^socket:\[(\d+)\]$/, link);
    if (match !== null) inodes.add(match[1]);
  }
  const found = [];
  for (const table of ['tcp', 'tcp6']) {
    let text;
    try {
      text = fs.readFileSync(`/proc/${pid}/net/${table}`, 'latin1');
    } catch {
      continue;
    }
    for (const line of StringPrototypeSplit(text, '\n')) {
      const fields = StringPrototypeSplit(StringPrototypeTrim(line), kSpaces);
      // local address, state 0A (listening), inode.
      if (fields.length < 10 || fields[3] !== '0A' || !inodes.has(fields[9])) continue;
      const [address, portHex] = StringPrototypeSplit(fields[1], ':');
      const loopback = table === 'tcp' ? address === '0100007F' : address === '00000000000000000000000001000000';
      const any = RegExpPrototypeExec(/^0+$/, address) !== null;
      if (!loopback && !any) continue;
      ArrayPrototypePush(found, { host: table === 'tcp' ? '127.0.0.1' : '::1', port: NumberParseInt(portHex, 16) });
    }
  }
  return found;
}

/** A script URL as the user wrote it: file URLs become paths. */
function displayUrl(url) {
  if (StringPrototypeStartsWith(url, 'file://')) {
    try {
      return fileURLToPath(url);
    } catch {
      return url;
    }
  }
  return url;
}

const kSpaces = hardenRegExp(/\s+/);
const kRegExpSyntax = hardenRegExp(/[.*+?^${}()|[\]\\]/g);
const kTrailingCR = hardenRegExp(/\r$/);

function escapeRegExp(text) {
  return StringPrototypeReplace(text, kRegExpSyntax, '\\$&');
}

/**
 * The urlRegex of a breakpoint on a file given as a path, the tail of one
 * or a file URL: it matches the script's path or its file URL.
 */
function fileUrlRegex(file) {
  const given = StringPrototypeStartsWith(file, 'file://') ? displayUrl(file) : file;
  const anchored = path.isAbsolute(given) ? '' : '(^|[/\\\\])';
  return `${anchored}${escapeRegExp(given)}$`;
}

// Runs in the target with the value as `this`: the runtime's own
// formatting of it. A realm without the runtime (a vm context) has no
// process object, and the caller falls back to the preview.
const kInspectInTarget = `function () {
  return globalThis.process.getBuiltinModule('util').inspect(this);
}`;

/**
 * A protocol RemoteObject as text, as util.inspect prints the value:
 * primitives here, objects by the target itself (no pause can interrupt
 * it), or from their preview where the target cannot.
 */
async function inspectRemote(client, remote) {
  const local = primitiveValue(remote);
  if (local !== kNotPrimitive) return inspect(local);
  if (remote.objectId !== undefined && remote.type !== 'symbol') {
    try {
      const { result, exceptionDetails } = await client.callMethod('Runtime.callFunctionOn', {
        functionDeclaration: kInspectInTarget, objectId: remote.objectId, returnByValue: true,
        disableBreaks: true, silent: true,
      });
      if (exceptionDetails === undefined && typeof result.value === 'string') return result.value;
    } catch {
      // Gone, or a realm without the runtime: the preview says what it can.
    }
  }
  return formatRemoteObject(remote);
}

const kNotPrimitive = Symbol('kNotPrimitive');

// The value of a RemoteObject that stands for a primitive.
function primitiveValue(remote) {
  if (remote === undefined || remote === null) return undefined;
  switch (remote.type) {
    case 'undefined':
      return undefined;
    case 'string':
    case 'boolean':
      return remote.value;
    case 'number':
      switch (remote.unserializableValue) {
        case undefined: return remote.value;
        case 'NaN': return NaN;
        case 'Infinity': return Infinity;
        case '-Infinity': return -Infinity;
        case '-0': return -0;
      }
      return kNotPrimitive;
    case 'bigint': {
      const text = remote.unserializableValue || remote.description || '';
      return RegExpPrototypeExec(/^-?\d+n$/, text) !== null ? BigInt(text.slice(0, -1)) : kNotPrimitive;
    }
    case 'object':
      return remote.subtype === 'null' ? null : kNotPrimitive;
    default:
      return kNotPrimitive;
  }
}

/** A RemoteObject as one line of text, from what the target sent with it. */
function formatRemoteObject(object) {
  const local = primitiveValue(object);
  if (local !== kNotPrimitive) return inspect(local);
  switch (object.type) {
    case 'symbol':
      return object.description || 'Symbol()';
    case 'function':
      return functionText(object.description);
    case 'object':
      if (object.preview !== undefined) return formatPreview(object.preview, object.description);
      return object.description || object.className || 'Object';
    default:
      return object.description !== undefined ? object.description : `${object.value}`;
  }
}

function functionText(description) {
  const match = description && RegExpPrototypeExec(/^(async\s+)?(function\*?\s*|class\b\s*)([\w$]*)/, description);
  if (match && match[2][0] === 'c') return match[3] ? `[class ${match[3]}]` : '[class (anonymous)]';
  const name = match && match[3] ? match[3] : '';
  const kind = match && match[1] ? 'AsyncFunction' : 'Function';
  return name ? `[${kind}: ${name}]` : `[${kind} (anonymous)]`;
}

function formatPreview(preview, description) {
  const entries = [];
  if (preview.subtype === 'array') {
    for (const property of preview.properties)
      ArrayPrototypePush(entries, formatPreviewValue(property));
  } else {
    for (const property of preview.properties)
      ArrayPrototypePush(entries, `${propertyKey(property.name)}: ${formatPreviewValue(property)}`);
    if (preview.entries !== undefined) {
      for (const entry of preview.entries) {
        const value = formatPreviewValue(entry.value);
        ArrayPrototypePush(entries, entry.key !== undefined ? `${formatPreviewValue(entry.key)} => ${value}` : value);
      }
    }
  }
  if (preview.overflow) ArrayPrototypePush(entries, '...');
  const body = ArrayPrototypeJoin(entries, ', ');
  if (preview.subtype === 'array') return entries.length === 0 ? '[]' : `[ ${body} ]`;
  const prefix = description === 'Object' ? '' : `${description} `;
  return entries.length === 0 ? `${prefix}{}` : `${prefix}{ ${body} }`;
}

function propertyKey(name) {
  return RegExpPrototypeExec(/^[A-Za-z_$][\w$]*$/, name) !== null ? name : inspect(name);
}

// A value inside a preview: a property's (type, value text, subtype) or a
// collection entry's own preview (type, description, subtype).
function formatPreviewValue(value) {
  const text = value.value !== undefined ? value.value : value.description;
  switch (value.type) {
    case 'string': return inspect(text !== undefined ? text : '');
    case 'function': return '[Function]';
    case 'accessor': return '[Getter/Setter]';
    case 'object':
      if (value.subtype === 'null') return 'null';
      if (value.subtype === 'array') return '[Array]';
      if (text === 'Object' || text === undefined) return '[Object]';
      return text;
    default:
      return text !== undefined ? `${text}` : value.type;
  }
}

/** Source lines around `line` (0-based), the current one marked. */
function sourceWindow(text, line, before, after, column) {
  const lines = text.split('\n');
  const from = line - before < 0 ? 0 : line - before;
  const to = line + after >= lines.length ? lines.length - 1 : line + after;
  const width = `${to + 1}`.length;
  const out = [];
  for (let n = from; n <= to; n++) {
    let source = StringPrototypeReplace(lines[n], kTrailingCR, '');
    if (n === line && column !== undefined) source = source.slice(0, column) + '\u25b6' + source.slice(column);
    ArrayPrototypePush(out, `${n === line ? '>' : ' '} ${StringPrototypePadStart(`${n + 1}`, width)} ${source}`);
  }
  return ArrayPrototypeJoin(out, '\n');
}

/** A program's exit status as a shell reports it: 128 plus a signal's number. */
function exitStatus(code, signal) {
  return signal ? 128 + (require('os').constants.signals[signal] || 0) : code;
}

module.exports = {
  displayUrl,
  exitStatus,
  fileUrlRegex,
  formatRemoteObject,
  inspectRemote,
  kDefaultHost,
  kDefaultPort,
  launchTarget,
  listeningPorts,
  parseArguments,
  sourceWindow,
  usageError,
};
