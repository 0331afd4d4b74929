'use strict';

// The debugger client's shell: one command per line, the program's pauses
// shown as they happen, and an expression mode (`repl`) that evaluates in
// the paused frame.

const {
  ArrayPrototypeFilter,
  ArrayPrototypeFind,
  ArrayPrototypeIndexOf,
  ArrayPrototypeJoin,
  ArrayPrototypePush,
  ArrayPrototypeSplice,
  Date,
  DatePrototypeToISOString,
  Error,
  JSONStringify,
  Number,
  Promise,
  RegExpPrototypeExec,
  SafeMap,
  SafeSet,
  StringPrototypeReplace,
  StringPrototypeSplit,
  StringPrototypeStartsWith,
  StringPrototypeTrim,
  hardenRegExp,
} = primordials;

const fs = require('fs');
const readline = require('readline');
const { builtinIds } = internalBinding('builtins');
const {
  displayUrl,
  fileUrlRegex,
  formatRemoteObject,
  inspectRemote,
  sourceWindow,
} = require('internal/debugger/inspect_helpers');

const kPrompt = '(inspect) ';
const kReplPrompt = '(inspect repl) ';
const kListContext = 5;
const kPauseContext = 2;

const kHelp = `Commands (a blank line repeats continue, next, step or out):
  continue, c                 run until the next pause
  next, n                     step over the current line
  step, s                     step into the call on the current line
  out, o                      run until the current function returns
  pause                       stop the running program
  break [LOCATION] [if EXPR]  set a breakpoint, b for short. LOCATION is
                              LINE (in the current file), FILE:LINE or the
                              name of a function; none means the current line
  delete N | all              remove breakpoint N, or all of them
  breakpoints                 list the breakpoints
  backtrace, bt               the paused call stack, async callers included
  list [N]                    the source around the current line, N lines
                              each side (${kListContext} by default)
  watch EXPR                  show EXPR at every pause
  unwatch N | EXPR            stop showing a watch expression
  watchers                    show the watch expressions and their values
  print EXPR, p EXPR          evaluate EXPR in the paused frame (exec EXPR too)
  breakOnException            pause at every exception thrown
  breakOnUncaught             pause at exceptions nothing catches
  breakOnNone                 do not pause at exceptions (the default)
  repl                        evaluate every line until .exit or Ctrl-C
  scripts [all]               the loaded scripts (all: built-ins too)
  profile [stop [FILE]]       start a CPU profile, or stop it and save it
  heapsnapshot [FILE]         save a heap snapshot
  run, restart, kill          start, start again or end the program
  help                        this list
  quit, exit                  end the program and leave (Ctrl-D too)`;

const kRepeatable = new SafeSet(['continue', 'next', 'step', 'out']);
const kAliases = { __proto__: null, c: 'continue', cont: 'continue', n: 'next', s: 'step', o: 'out',
                   b: 'break', bt: 'backtrace', where: 'backtrace', l: 'list', p: 'print',
                   exec: 'print', exit: 'quit', q: 'quit', d: 'delete' };

// breakOn... commands: the target's pause-on-exceptions states.
const kExceptionStates = { __proto__: null, breakOnException: 'all', breakOnUncaught: 'uncaught',
                           breakOnNone: 'none' };

function shellError(message) {
  const err = new Error(message);
  err.shell = true;
  return err;
}

const kStampPunctuation = hardenRegExp(/[:.]/g);

function timestampName(extension) {
  const stamp = StringPrototypeReplace(DatePrototypeToISOString(new Date()), kStampPunctuation, '-');
  return `vorn-inspect-${stamp}.${extension}`;
}

class Shell {
  /**
   * @param {object} options
   *   client: the protocol client (inspect_client's Client)
   *   controller: run(), restart(), kill(), quit(), canControl
   *   input, output: the terminal
   */
  constructor({ client, controller, input, output }) {
    this.client = client;
    this.controller = controller;
    this.output = output;
    this.scripts = new SafeMap();  // scriptId -> {url, scriptId}
    this.sources = new SafeMap();  // scriptId -> text
    this.breakpoints = [];  // {number, location, condition, kind, protocolId, resolved}
    this.nextBreakpoint = 1;
    this.watchers = [];
    this.paused = null;
    this.lastCommand = '';
    this.stepping = '';
    this.pauseRequested = false;
    this.waitingForPause = false;
    this.replMode = false;
    // Lines typed before the first connection wait for it.
    this.busy = true;
    this.queue = [];
    this.stopWaiters = [];
    this.profiling = false;
    // A profile stopped when its program ended, kept for "profile stop".
    this.endedProfile = null;
    this.exceptionState = 'none';
    this.mainScript = '';
    this.rl = readline.createInterface({ input, output, prompt: kPrompt,
                                         terminal: !!(input.isTTY && output.isTTY) });
    this.rl.on('line', (line) => this.onLine(line));
    this.rl.on('SIGINT', () => this.onInterrupt());
    this.inputClosed = false;
    this.rl.on('close', () => {
      this.inputClosed = true;
      if (!this.busy) this.controller.quit();
    });
    this.listen();
  }

  listen() {
    const client = this.client;
    client.on('Debugger.scriptParsed', (params) => {
      this.scripts.set(params.scriptId, { url: params.url || '', scriptId: params.scriptId });
    });
    client.on('Debugger.paused', (params) => this.onPaused(params));
    client.on('Debugger.resumed', () => {
      this.paused = null;
    });
  }

  // --- output --------------------------------------------------------

  /** Prints text above the prompt without mangling a half-typed line. */
  print(text) {
    if (this.rl.terminal && !this.busy) {
      this.output.write('\r\x1b[K' + text + '\n');
      this.rl.prompt(true);
    } else {
      this.output.write(text + '\n');
    }
  }

  prompt() {
    this.rl.setPrompt(this.replMode ? kReplPrompt : kPrompt);
    this.rl.prompt();
  }

  // --- target lifecycle, called by the controller --------------------

  /** A fresh session: the scripts it reports are new; breakpoints are set again. */
  async attached(mainScript) {
    this.scripts.clear();
    this.sources.clear();
    this.paused = null;
    this.profiling = false;
    this.mainScript = mainScript || '';
    const client = this.client;
    await client.callMethod('Runtime.enable');
    await client.callMethod('Debugger.enable');
    await client.callMethod('Debugger.setAsyncCallStackDepth', { maxDepth: 8 });
    await client.callMethod('Debugger.setBlackboxPatterns', { patterns: ['^vorn:'] }).catch(() => {});
    if (this.exceptionState !== 'none')
      await client.callMethod('Debugger.setPauseOnExceptions', { state: this.exceptionState });
    for (const breakpoint of this.breakpoints) {
      breakpoint.protocolId = undefined;
      breakpoint.resolved = false;
      if (breakpoint.kind === 'line') await this.placeLineBreakpoint(breakpoint).catch(() => {});
    }
    // Commands read from a file or a pipe wait for the program to stop:
    // they were written for the pause they follow.
    const stopped = mainScript && !this.rl.terminal ? this.nextStop() : undefined;
    await client.callMethod('Runtime.runIfWaitingForDebugger');
    await stopped;
  }

  /** Resolves at the next pause shown, or when the program goes away. */
  nextStop() {
    return new Promise((resolve) => { ArrayPrototypePush(this.stopWaiters, resolve); });
  }

  stopped() {
    const waiters = this.stopWaiters;
    this.stopWaiters = [];
    for (const resolve of waiters) resolve();
  }

  /** The first connection is up: the shell takes commands. */
  ready() {
    this.drain();
  }

  detached(message) {
    this.paused = null;
    if (message) this.print(message);
    if (this.profiling) {
      this.profiling = false;
      this.print('The CPU profile being taken was lost with the connection');
    }
    this.stopped();
  }

  /**
   * The program has run to its end but its server still answers: a CPU
   * profile being taken is stopped now, and saved to a file of its own
   * when `save` (the shell is leaving), else kept for "profile stop".
   */
  async programFinished(save) {
    if (!this.profiling) return;
    this.profiling = false;
    let profile;
    try {
      ({ profile } = await this.client.callMethod('Profiler.stop'));
    } catch {
      this.print('The CPU profile being taken was lost with the program');
      return;
    }
    if (save) {
      this.print(this.saveProfile(profile, timestampName('cpuprofile')));
      return;
    }
    this.endedProfile = profile;
    this.print('The program ended, so the CPU profile stopped; "profile stop [FILE]" saves it');
  }

  saveProfile(profile, file) {
    fs.writeFileSync(file, JSONStringify(profile));
    return `CPU profile saved to ${file} (${(profile.samples || []).length} samples)`;
  }

  // --- pauses ---------------------------------------------------------

  async onPaused(params) {
    this.paused = params;
    const frame = params.callFrames[0];
    const stepping = this.stepping;
    this.stepping = '';
    const requested = this.pauseRequested;
    this.pauseRequested = false;
    // Function breakpoints are set by object: after a restart they are
    // found again in the first frame that can see their name.
    for (const breakpoint of this.breakpoints) {
      if (breakpoint.kind === 'function' && breakpoint.protocolId === undefined)
        await this.placeFunctionBreakpoint(breakpoint).catch(() => {});
    }
    let why;
    const hit = params.hitBreakpoints || [];
    const numbers = [];
    for (const breakpoint of this.breakpoints) {
      if (breakpoint.protocolId !== undefined && ArrayPrototypeIndexOf(hit, breakpoint.protocolId) !== -1)
        ArrayPrototypePush(numbers, breakpoint.number);
    }
    if (numbers.length > 0) why = `breakpoint ${ArrayPrototypeJoin(numbers, ', ')}`;
    else if (params.reason === 'Break on start') why = 'start';
    else if (params.reason === 'exception' || params.reason === 'promiseRejection')
      why = this.exceptionText(params.data);
    else if (params.reason === 'instrumentation' && hit.length > 0) why = 'function breakpoint';
    else if (stepping) why = stepping;
    else if (requested) why = 'pause';
    else why = 'debugger statement';
    if (frame === undefined) {
      this.print(`Paused (${why})`);
      this.stopped();
      return;
    }
    const lines = [`Paused (${why}) at ${this.locationText(frame.location, frame.url)}`];
    try {
      const text = await this.sourceOf(frame.location.scriptId);
      ArrayPrototypePush(lines, sourceWindow(text, frame.location.lineNumber, kPauseContext, kPauseContext));
    } catch {
      // A source the target no longer has: the location alone says enough.
    }
    if (this.watchers.length > 0) ArrayPrototypePush(lines, await this.watcherText());
    if (this.paused === params) this.print(ArrayPrototypeJoin(lines, '\n'));
    this.stopped();
  }

  // An error's description carries its stack: its first line names it.
  exceptionText(data) {
    if (data === undefined) return 'exception';
    const text = data.subtype === 'error' && data.description ? data.description : formatRemoteObject(data);
    return `${data.uncaught ? 'uncaught ' : ''}exception: ${StringPrototypeSplit(text, '\n')[0]}`;
  }

  urlOf(scriptId, fallback) {
    const script = this.scripts.get(scriptId);
    return script !== undefined && script.url ? script.url : fallback || '';
  }

  locationText(location, url) {
    const file = displayUrl(url || this.urlOf(location.scriptId)) || `script ${location.scriptId}`;
    return `${file}:${location.lineNumber + 1}:${(location.columnNumber || 0) + 1}`;
  }

  async sourceOf(scriptId) {
    let text = this.sources.get(scriptId);
    if (text === undefined) {
      ({ scriptSource: text } = await this.client.callMethod('Debugger.getScriptSource', { scriptId }));
      this.sources.set(scriptId, text);
    }
    return text;
  }

  requireConnected() {
    if (this.client.socket === null) throw shellError('The program is not running; run starts it');
  }

  requirePaused() {
    this.requireConnected();
    if (this.paused === null) throw shellError('The program is running; use pause first');
    return this.paused;
  }

  // --- input ----------------------------------------------------------

  onInterrupt() {
    if (this.waitingForPause) {
      this.output.write('\n(No longer waiting for the program to pause)\n');
      this.stopped();
      return;
    }
    if (this.replMode) {
      this.replMode = false;
      this.output.write('\n');
      this.prompt();
      return;
    }
    this.rl.line = '';
    this.output.write('\n(To leave, type quit or press Ctrl-D)\n');
    this.prompt();
  }

  onLine(line) {
    ArrayPrototypePush(this.queue, line);
    if (!this.busy) this.drain();
  }

  async drain() {
    this.busy = true;
    while (this.queue.length > 0) {
      const line = ArrayPrototypeSplice(this.queue, 0, 1)[0];
      try {
        if (this.replMode) await this.replLine(line);
        else await this.command(line);
      } catch (err) {
        // The target's protocol errors carry a number; the shell's own say enough.
        this.output.write(`${typeof err.code === 'number' ? 'Error: ' : ''}${err.message}\n`);
      }
    }
    this.busy = false;
    // End of input (Ctrl-D, or a script of commands): leave once the
    // commands read before it are done.
    if (this.inputClosed) return this.controller.quit();
    this.prompt();
  }

  async replLine(line) {
    const text = StringPrototypeTrim(line);
    if (text === '.exit') {
      this.replMode = false;
      return;
    }
    if (text === '') return;
    this.output.write(await this.evaluateText(text) + '\n');
  }

  async command(line) {
    let text = StringPrototypeTrim(line);
    if (text === '') {
      if (!kRepeatable.has(this.lastCommand)) return;
      text = this.lastCommand;
    }
    const match = RegExpPrototypeExec(/^(\S+)\s*(.*)$/, text);
    let name = match[1];
    const rest = match[2];
    if (kAliases[name] !== undefined) name = kAliases[name];
    this.lastCommand = name;
    switch (name) {
      case 'continue': return this.resume('Debugger.resume', '');
      case 'next': return this.resume('Debugger.stepOver', 'step');
      case 'step': return this.resume('Debugger.stepInto', 'step');
      case 'out': return this.resume('Debugger.stepOut', 'step');
      case 'pause': {
        this.requireConnected();
        if (this.paused !== null) throw shellError('The program is already paused');
        this.pauseRequested = true;
        // The commands after it were written for the pause (typed ahead
        // on a terminal, too); Ctrl-C there stops waiting.
        const stopped = this.nextStop();
        this.waitingForPause = true;
        try {
          await this.client.callMethod('Debugger.pause');
          await stopped;
        } finally {
          this.waitingForPause = false;
        }
        return;
      }
      case 'break': return this.setBreakpoint(rest);
      case 'delete': return this.deleteBreakpoint(rest);
      case 'breakpoints': return this.listBreakpoints();
      case 'backtrace': return this.backtrace();
      case 'list': return this.list(rest);
      case 'watch':
        if (rest === '') throw shellError('Usage: watch EXPR');
        ArrayPrototypePush(this.watchers, rest);
        if (this.paused !== null) this.output.write(await this.watcherText() + '\n');
        return;
      case 'unwatch': return this.unwatch(rest);
      case 'watchers':
        this.output.write((this.watchers.length > 0 ? await this.watcherText() : 'No watch expressions') + '\n');
        return;
      case 'print':
        if (rest === '') throw shellError('Usage: print EXPR');
        this.output.write(await this.evaluateText(rest) + '\n');
        return;
      case 'repl':
        this.replMode = true;
        this.output.write('Expressions are evaluated ' +
                          (this.paused !== null ? 'in the paused frame' : 'in the running program') +
                          '; .exit or Ctrl-C goes back to commands\n');
        return;
      case 'breakOnException':
      case 'breakOnUncaught':
      case 'breakOnNone':
        this.requireConnected();
        await this.client.callMethod('Debugger.setPauseOnExceptions', { state: kExceptionStates[name] });
        this.exceptionState = kExceptionStates[name];
        return;
      case 'scripts': return this.listScripts(rest === 'all');
      case 'profile': return this.profile(rest);
      case 'heapsnapshot': return this.heapSnapshot(rest);
      case 'run': return this.controller.run();
      case 'restart': return this.controller.restart();
      case 'kill': return this.controller.kill();
      case 'help':
        this.output.write(kHelp + '\n');
        return;
      case 'quit': return this.controller.quit();
      default:
        this.lastCommand = '';
        throw shellError(`Unknown command "${name}"; type help for the list`);
    }
  }

  async resume(method, stepping) {
    this.requirePaused();
    this.stepping = stepping;
    this.paused = null;
    const stopped = this.rl.terminal ? undefined : this.nextStop();
    await this.client.callMethod(method);
    await stopped;
  }

  // --- evaluation -----------------------------------------------------

  // The shell's own evaluations never pause: it could not take the
  // command that resumes them while it waits for their answer.
  async evaluate(expression) {
    this.requireConnected();
    const common = { expression, objectGroup: 'inspect-shell', generatePreview: true, disableBreaks: true };
    if (this.paused !== null) {
      return this.client.callMethod('Debugger.evaluateOnCallFrame',
                                    { ...common, callFrameId: this.paused.callFrames[0].callFrameId });
    }
    return this.client.callMethod('Runtime.evaluate', common);
  }

  async evaluateText(expression) {
    const { result, exceptionDetails } = await this.evaluate(expression);
    try {
      if (exceptionDetails !== undefined) {
        const thrown = exceptionDetails.exception;
        // An error's description carries its stack: the first line says it.
        const text = thrown ? (thrown.description || formatRemoteObject(thrown)) : exceptionDetails.text;
        return `Uncaught ${StringPrototypeSplit(`${text}`, '\n')[0]}`;
      }
      return await inspectRemote(this.client, result);
    } finally {
      this.client.callMethod('Runtime.releaseObjectGroup', { objectGroup: 'inspect-shell' }).catch(() => {});
    }
  }

  async watcherText() {
    const lines = ['Watchers:'];
    for (let n = 0; n < this.watchers.length; n++) {
      let value;
      try {
        value = await this.evaluateText(this.watchers[n]);
      } catch (err) {
        value = `<${err.message}>`;
      }
      ArrayPrototypePush(lines, `  ${n}: ${this.watchers[n]} = ${value}`);
    }
    return ArrayPrototypeJoin(lines, '\n');
  }

  unwatch(rest) {
    const index = RegExpPrototypeExec(/^\d+$/, rest) ? Number(rest) : ArrayPrototypeIndexOf(this.watchers, rest);
    if (!(index >= 0 && index < this.watchers.length)) throw shellError(`No watch expression "${rest}"`);
    ArrayPrototypeSplice(this.watchers, index, 1);
  }

  // --- breakpoints ----------------------------------------------------

  async setBreakpoint(rest) {
    let location = rest;
    let condition;
    const conditional = RegExpPrototypeExec(/^(.*?)\s+if\s+(.+)$/, rest) ||
                        RegExpPrototypeExec(/^()if\s+(.+)$/, rest);
    if (conditional !== null) {
      location = conditional[1];
      condition = conditional[2];
    }
    location = StringPrototypeTrim(location);
    const breakpoint = { number: 0, kind: 'line', file: '', line: 0, name: '', condition,
                         protocolId: undefined, resolved: false, where: '' };
    let match;
    if (location === '' || (match = RegExpPrototypeExec(/^(\d+)$/, location)) !== null) {
      let url;
      let line;
      if (this.paused !== null) {
        const frame = this.paused.callFrames[0];
        url = this.urlOf(frame.location.scriptId, frame.url);
        line = match ? Number(match[1]) : frame.location.lineNumber + 1;
      } else if (match) {
        url = this.mainScript;
        line = Number(match[1]);
      } else {
        throw shellError('The program is running: give a FILE:LINE or a function name');
      }
      if (!url) throw shellError('The current script has no file name; give FILE:LINE');
      breakpoint.file = displayUrl(url);
      breakpoint.line = line;
    } else if ((match = RegExpPrototypeExec(/^(.+):(\d+)$/, location)) !== null) {
      breakpoint.file = match[1];
      breakpoint.line = Number(match[2]);
    } else if (RegExpPrototypeExec(/^[\w$.]+$/, location) !== null) {
      breakpoint.kind = 'function';
      breakpoint.name = location;
    } else {
      throw shellError(`"${location}" is not LINE, FILE:LINE or a function name`);
    }
    if (breakpoint.line < 1 && breakpoint.kind === 'line') throw shellError('Lines are counted from 1');
    if (breakpoint.kind === 'line') await this.placeLineBreakpoint(breakpoint);
    else await this.placeFunctionBreakpoint(breakpoint, true);
    breakpoint.number = this.nextBreakpoint++;
    ArrayPrototypePush(this.breakpoints, breakpoint);
    this.output.write(`Breakpoint ${breakpoint.number} ${this.breakpointText(breakpoint)}\n`);
  }

  async placeLineBreakpoint(breakpoint) {
    const params = { urlRegex: fileUrlRegex(breakpoint.file), lineNumber: breakpoint.line - 1, columnNumber: 0 };
    if (breakpoint.condition !== undefined) params.condition = breakpoint.condition;
    const { breakpointId, locations } = await this.client.callMethod('Debugger.setBreakpointByUrl', params);
    breakpoint.protocolId = breakpointId;
    breakpoint.resolved = locations.length > 0;
    if (breakpoint.resolved) breakpoint.where = this.locationText(locations[0]);
  }

  async placeFunctionBreakpoint(breakpoint, mustResolve) {
    let found;
    try {
      found = await this.evaluate(breakpoint.name);
    } catch (err) {
      if (mustResolve) throw err;
      return;
    }
    const { result, exceptionDetails } = found;
    if (exceptionDetails !== undefined || result.type !== 'function') {
      if (mustResolve) throw shellError(`"${breakpoint.name}" is not a function here`);
      return;
    }
    const params = { objectId: result.objectId };
    if (breakpoint.condition !== undefined) params.condition = breakpoint.condition;
    const { breakpointId } = await this.client.callMethod('Debugger.setBreakpointOnFunctionCall', params);
    breakpoint.protocolId = breakpointId;
    breakpoint.resolved = true;
  }

  breakpointText(breakpoint) {
    let text = breakpoint.kind === 'function' ? `on calls of ${breakpoint.name}()` :
      `at ${breakpoint.file}:${breakpoint.line}`;
    if (breakpoint.condition !== undefined) text += ` if ${breakpoint.condition}`;
    if (!breakpoint.resolved) text += ' (pending: no script matches yet)';
    return text;
  }

  listBreakpoints() {
    if (this.breakpoints.length === 0) {
      this.output.write('No breakpoints\n');
      return;
    }
    for (const breakpoint of this.breakpoints)
      this.output.write(`  ${breakpoint.number}: ${this.breakpointText(breakpoint)}\n`);
  }

  async deleteBreakpoint(rest) {
    let doomed;
    if (rest === 'all') {
      doomed = this.breakpoints;
    } else {
      const breakpoint = RegExpPrototypeExec(/^\d+$/, rest) &&
        ArrayPrototypeFind(this.breakpoints, (b) => b.number === Number(rest));
      if (!breakpoint) throw shellError(rest === '' ? 'Usage: delete N | all' : `No breakpoint ${rest}`);
      doomed = [breakpoint];
    }
    for (const breakpoint of doomed) {
      if (breakpoint.protocolId !== undefined) {
        await this.client.callMethod('Debugger.removeBreakpoint', { breakpointId: breakpoint.protocolId })
          .catch(() => {});
      }
    }
    this.breakpoints = ArrayPrototypeFilter(this.breakpoints, (b) => ArrayPrototypeIndexOf(doomed, b) === -1);
  }

  // --- stack and source -------------------------------------------------

  backtrace() {
    const paused = this.requirePaused();
    const lines = [];
    let n = 0;
    // The runtime's own frames (the module loader, the event loop) are
    // left out: they are the same under every program.
    for (const frame of paused.callFrames) {
      const url = frame.url || this.urlOf(frame.location.scriptId);
      if (this.isBuiltin(url) && n > 0) continue;
      ArrayPrototypePush(lines, `#${n++} ${frame.functionName || '(anonymous)'} ${
        this.locationText(frame.location, url)}`);
    }
    for (let trace = paused.asyncStackTrace; trace !== undefined; trace = trace.parent) {
      ArrayPrototypePush(lines, `    -- ${trace.description || 'async'} --`);
      for (const frame of trace.callFrames) {
        if (this.isBuiltin(frame.url)) continue;
        ArrayPrototypePush(lines, `#${n++} ${frame.functionName || '(anonymous)'} ${
          this.locationText(frame, frame.url)}`);
      }
    }
    this.output.write(ArrayPrototypeJoin(lines, '\n') + '\n');
  }

  async list(rest) {
    const paused = this.requirePaused();
    let around = kListContext;
    if (rest !== '') {
      if (!RegExpPrototypeExec(/^\d+$/, rest)) throw shellError('Usage: list [N]');
      around = Number(rest);
    }
    const location = paused.callFrames[0].location;
    const text = await this.sourceOf(location.scriptId);
    this.output.write(sourceWindow(text, location.lineNumber, around, around) + '\n');
  }

  listScripts(all) {
    const current = this.paused !== null ? this.paused.callFrames[0].location.scriptId : undefined;
    const lines = [];
    for (const script of this.scripts.values()) {
      const url = script.url;
      // Without "all": the program's files, not built-ins or evaluated code.
      if (!all && (this.isBuiltin(url) || !RegExpPrototypeExec(/^(file:|\/|[a-z][\w+.-]*:\/\/)/, url))) continue;
      ArrayPrototypePush(lines, `${script.scriptId === current ? '*' : ' '} ${script.scriptId}: ${
        displayUrl(url) || '(no name)'}`);
    }
    this.output.write((lines.length > 0 ? ArrayPrototypeJoin(lines, '\n') : 'No scripts') + '\n');
  }

  // Built-in modules' scripts are named vorn:ID (ID in builtinIds); the
  // runtime's other own scripts (vorn:internal/...) count as built-ins too.
  isBuiltin(url) {
    if (typeof url !== 'string' || !StringPrototypeStartsWith(url, 'vorn:')) return false;
    return ArrayPrototypeIndexOf(builtinIds, url.slice(5)) !== -1 || StringPrototypeStartsWith(url, 'vorn:internal');
  }

  // --- profiles -----------------------------------------------------------

  async profile(rest) {
    const match = RegExpPrototypeExec(/^(start|stop)?\s*(.*)$/, rest);
    if (match[1] !== 'stop') {
      if (match[2] !== '') throw shellError('Usage: profile [stop [FILE]]');
      if (this.profiling) throw shellError('A CPU profile is already being taken');
      await this.client.callMethod('Profiler.enable');
      await this.client.callMethod('Profiler.start');
      this.profiling = true;
      this.output.write('CPU profile started; "profile stop" saves it\n');
      return;
    }
    const file = match[2] || timestampName('cpuprofile');
    if (!this.profiling && this.endedProfile !== null) {
      const profile = this.endedProfile;
      this.endedProfile = null;
      this.output.write(this.saveProfile(profile, file) + '\n');
      return;
    }
    if (!this.profiling) throw shellError('No CPU profile is being taken');
    const { profile } = await this.client.callMethod('Profiler.stop');
    this.profiling = false;
    this.output.write(this.saveProfile(profile, file) + '\n');
  }

  async heapSnapshot(rest) {
    this.requireConnected();
    const file = rest || timestampName('heapsnapshot');
    // Chunks go to the file as they come: a snapshot can be large.
    const fd = fs.openSync(file, 'w');
    let size = 0;
    const onChunk = ({ chunk }) => {
      if (typeof chunk !== 'string') return;
      size += fs.writeSync(fd, chunk);
    };
    this.client.on('HeapProfiler.addHeapSnapshotChunk', onChunk);
    let done = false;
    try {
      await this.client.callMethod('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
      done = true;
    } finally {
      this.client.removeListener('HeapProfiler.addHeapSnapshotChunk', onChunk);
      fs.closeSync(fd);
      // Half a snapshot is no snapshot.
      if (!done) fs.rmSync(file, { force: true });
    }
    this.output.write(`Heap snapshot saved to ${file} (${size} bytes)\n`);
  }
}

module.exports = { Shell };
