'use strict';

// Probe mode of the command-line debugger: `vorn inspect --probe FILE:LINE
// [--expr EXPR]... SCRIPT` runs the program under the debugger with no
// shell. Each time a probe's line is reached its expressions are evaluated
// in that frame and reported, and the program goes on at once. When the
// program ends the report is complete; `vorn inspect` then exits with the
// program's exit code.

const {
  ArrayPrototypeIndexOf,
  ArrayPrototypeJoin,
  ArrayPrototypePush,
  JSONStringify,
  Promise,
} = primordials;

const { Client } = require('internal/debugger/inspect_client');
const {
  displayUrl,
  exitStatus,
  fileUrlRegex,
  formatRemoteObject,
  launchTarget,
} = require('internal/debugger/inspect_helpers');

// A value as the JSON report gives it: plain values as themselves, others
// by their description.
function reportedValue(remote) {
  if (remote === undefined) return { type: 'undefined' };
  const value = { type: remote.type };
  if (remote.subtype !== undefined) value.subtype = remote.subtype;
  if (remote.unserializableValue !== undefined) value.description = remote.unserializableValue;
  else if ('value' in remote && remote.type !== 'object') value.value = remote.value;
  else if (remote.subtype === 'null') value.value = null;
  else value.description = formatRemoteObject(remote);
  return value;
}

function probeName(probe) {
  return `${probe.file}:${probe.line}`;
}

/** Runs the program of `target` with its probes; ends the process. */
async function runProbes(target, stdout, stderr) {
  const client = new Client();
  const hits = [];
  const outputLines = [];
  // In JSON mode the program's output goes to standard error, so the
  // report alone is on standard output.
  const output = (line) => (target.json ? stderr : stdout).write(`${line}\n`);
  let child;
  try {
    let host;
    let port;
    ({ child, host, port } = await launchTarget(target, output));
    const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    await client.connect(port, host);
    const ids = [];
    client.on('Debugger.paused', (params) => {
      onPaused(params).catch(() => {}).finally(() => client.callMethod('Debugger.resume').catch(() => {}));
    });
    client.on('Runtime.executionContextDestroyed', () => client.reset());
    async function onPaused(params) {
      const frame = params.callFrames[0];
      for (const id of params.hitBreakpoints || []) {
        const index = ArrayPrototypeIndexOf(ids, id);
        if (index === -1) continue;
        const probe = target.probes[index];
        const values = [];
        for (const expression of probe.expressions) {
          const answer = await client.callMethod('Debugger.evaluateOnCallFrame', {
            callFrameId: frame.callFrameId, expression, objectGroup: 'probe', generatePreview: true,
          });
          ArrayPrototypePush(values, answer.exceptionDetails !== undefined ?
            { error: (answer.exceptionDetails.exception && answer.exceptionDetails.exception.description ||
                      answer.exceptionDetails.text).split('\n')[0] } :
            answer.result);
        }
        ArrayPrototypePush(hits, { probe: index, values });
        if (!target.json) {
          const lines = [`Hit ${probeName(probe)} (${displayUrl(frame.url)}:${frame.location.lineNumber + 1})`];
          for (let n = 0; n < values.length; n++) {
            const value = values[n];
            ArrayPrototypePush(lines, `  ${probe.expressions[n]} = ${
              value.error !== undefined ? `Uncaught ${value.error}` :
              value.type === 'string' ? value.value : formatRemoteObject(value)}`);
          }
          stdout.write(ArrayPrototypeJoin(lines, '\n') + '\n');
        }
      }
      await client.callMethod('Runtime.releaseObjectGroup', { objectGroup: 'probe' });
    }
    await client.callMethod('Runtime.enable');
    await client.callMethod('Debugger.enable');
    for (const probe of target.probes) {
      const { breakpointId } = await client.callMethod('Debugger.setBreakpointByUrl', {
        urlRegex: fileUrlRegex(probe.file), lineNumber: probe.line - 1, columnNumber: 0,
      });
      ArrayPrototypePush(ids, breakpointId);
    }
    await client.callMethod('Runtime.runIfWaitingForDebugger');
    const { code, signal } = await exited;
    client.reset();
    const exitCode = exitStatus(code, signal);
    if (target.json) {
      stdout.write(JSONStringify({
        probes: target.probes.map((probe) => ({ location: probeName(probe), expressions: probe.expressions })),
        hits: hits.map(({ probe, values }) => ({
          probe, values: values.map((value) => (value.error !== undefined ? value : reportedValue(value))),
        })),
        exitCode,
      }) + '\n');
    } else {
      for (let n = 0; n < target.probes.length; n++) {
        if (!hits.some((hit) => hit.probe === n)) stdout.write(`Probe ${probeName(target.probes[n])} was never hit\n`);
      }
      stdout.write(`Program ended (${signal ? `signal ${signal}` : `exit code ${code}`})\n`);
    }
    process.exitCode = exitCode;
  } catch (err) {
    if (child) child.kill('SIGKILL');
    client.reset();
    stderr.write(`${err.message}\n`);
    process.exitCode = 1;
  }
  // The client's own handles (the terminal) must not keep it alive.
  process.exit();
}

module.exports = { runProbes };
