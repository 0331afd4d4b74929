// The Profiler domain: CPU profiles and precise coverage.
// A unit of the protocol agent (see inspector_protocol_agent.js): it sees
// only what `shared` holds and hands back what it returns.
function makeProfilerDomain(shared) {
const {host, command, invalidParams, serverError, urlOfName} = shared;

// --- Profiler ----------------------------------------------------------------
// The engine-side sampler (one profile per session at a time) and the
// isolate's precise coverage counter, which sessions share: it stops when
// the last session using it stops, unless it was running before any did.

let coverageOwned = false;          // started by a session
const coverageSessions = new Set();

function stopProfile(session) {
  if (session.profileId === undefined) return '';
  const text = host.profilerStop(session.profileId);
  session.profileId = undefined;
  return text;
}

function stopCoverage(session) {
  if (!coverageSessions.delete(session)) return;
  if (coverageSessions.size === 0 && coverageOwned) {
    host.coverageStop();
    coverageOwned = false;
  }
}

function requireProfiler(session) {
  if (!session.profilerEnabled) throw serverError('Profiler is not enabled');
}

// The counts as the session asked for them: without `callCount` a count
// only tells whether the code ran (0 or 1); without `detailed`, functions
// keep their own range only.
function coverageResult(session) {
  const text = host.coverageTake();
  const result = text ? JSON.parse(text).result : [];
  for (const script of result) script.url = urlOfName(script.url);
  const mode = session.coverageMode || {callCount: true, detailed: true};
  if (mode.callCount && mode.detailed) return result;
  for (const script of result) {
    for (const fn of script.functions) {
      if (!mode.detailed) {
        fn.ranges.length = Math.min(fn.ranges.length, 1);
        fn.isBlockCoverage = false;
      }
      if (!mode.callCount) for (const range of fn.ranges) range.count = range.count > 0 ? 1 : 0;
    }
  }
  return result;
}

command('Profiler.enable', {}, (session) => { session.profilerEnabled = true; return {}; });
command('Profiler.disable', {}, (session) => {
  stopProfile(session);
  stopCoverage(session);
  session.profilerEnabled = false;
  return {};
});
command('Profiler.setSamplingInterval', {interval: 'integer'}, (session, p) => {
  if (session.profileId !== undefined)
    throw serverError('Cannot change the sampling interval while profiling');
  // An interval of 0 would keep the sampler spinning.
  if (p.interval <= 0) throw invalidParams('interval', 'the interval must be a positive integer');
  session.samplingInterval = p.interval;
  return {};
});
command('Profiler.start', {}, (session) => {
  requireProfiler(session);
  if (session.profileId !== undefined) return {};
  const id = host.profilerStart(session.samplingInterval || 1000);
  if (id < 0) throw serverError('Too many profiles are recording');
  session.profileId = id;
  return {};
});
command('Profiler.stop', {}, (session) => {
  requireProfiler(session);
  const text = stopProfile(session);
  if (!text) throw serverError('No profile is recording');
  const profile = JSON.parse(text);
  for (const node of profile.nodes) node.callFrame.url = urlOfName(node.callFrame.url);
  return {profile};
});
command('Profiler.startPreciseCoverage', {
  callCount: 'boolean?', detailed: 'boolean?', allowTriggeredUpdates: 'boolean?',
}, (session, p) => {
  requireProfiler(session);
  session.coverageMode = {callCount: !!p.callCount, detailed: !!p.detailed};
  if (!coverageSessions.has(session)) {
    const started = host.coverageStart();
    if (started === 0) throw serverError('Precise coverage could not be started');
    if (started === 2) coverageOwned = true;
    coverageSessions.add(session);
  }
  return {timestamp: host.now() / 1000};
});
command('Profiler.takePreciseCoverage', {}, (session) => {
  requireProfiler(session);
  if (!coverageSessions.has(session)) throw serverError('Precise coverage has not been started');
  return {result: coverageResult(session), timestamp: host.now() / 1000};
});
command('Profiler.stopPreciseCoverage', {}, (session) => {
  requireProfiler(session);
  stopCoverage(session);
  return {};
});
// Counts exist only while precise coverage runs: the engine counts nothing
// otherwise.
command('Profiler.getBestEffortCoverage', {}, (session) => {
  requireProfiler(session);
  if (coverageSessions.size === 0) return {result: []};
  // Best effort: whether each function ran.
  const saved = session.coverageMode;
  session.coverageMode = {callCount: false, detailed: false};
  try {
    return {result: coverageResult(session)};
  } finally {
    session.coverageMode = saved;
  }
});

return {stopCoverage, stopProfile};
}
