// The HeapProfiler domain: snapshots, object ids, sampling and tracking.
// A unit of the protocol agent (see inspector_protocol_agent.js): it sees
// only what `shared` holds and hands back what it returns.
function makeHeapProfilerDomain(shared) {
const {host, command, invalidParams, serverError, urlOfName, remoteObject} = shared;

// --- HeapProfiler ------------------------------------------------------------

command('HeapProfiler.enable', {}, (session) => { session.heapProfilerEnabled = true; return {}; });
command('HeapProfiler.disable', {}, (session) => {
  stopHeapSampling(session);
  session.heapProfilerEnabled = false;
  return {};
});
command('HeapProfiler.collectGarbage', {}, () => { host.collectGarbage(); return {}; });
command('HeapProfiler.takeHeapSnapshot', {
  reportProgress: 'boolean?', treatGlobalObjectsAsRoots: 'boolean?',
  captureNumericValue: 'boolean?', exposeInternals: 'boolean?',
}, (session, p) => {
  if (!host.heapSnapshot(session.id, !!p.reportProgress))
    throw serverError('The heap snapshot could not be taken');
  return {};
});
command('HeapProfiler.getHeapObjectId', {objectId: 'string'}, (session, p) => {
  const entry = session.handles.get(p.objectId);
  if (!(entry.value instanceof Debugger.Object))
    throw serverError('Object with given id is not an object');
  return {heapSnapshotObjectId: host.heapObjectId(entry.value.unsafeDereference())};
});
command('HeapProfiler.getObjectByHeapObjectId', {objectId: 'string', objectGroup: 'string?'},
        (session, p) => {
  const found = host.heapObjectById(p.objectId);
  // Only objects of contexts this session inspects.
  if (found !== undefined) {
    for (const [contextId, global] of session.globals) {
      if (global.unsafeDereference() !== found[1]) continue;
      return {result: remoteObject(session, global.makeDebuggeeValue(found[0]), p.objectGroup, contextId)};
    }
  }
  throw serverError('Object is not available');
});


// One sampling heap profile per isolate: the session that started it owns
// it until it stops it or leaves.
let heapSamplingSession = null;
const kDefaultHeapSamplingInterval = 512 * 1024;
const kDefaultHeapSamplingDepth = 128;

function stopHeapSampling(session) {
  if (heapSamplingSession !== session) return '';
  const text = host.heapSamplingProfile();
  host.heapSamplingStop();
  heapSamplingSession = null;
  return text;
}

command('HeapProfiler.startSampling', {
  samplingInterval: 'number?',
  includeObjectsCollectedByMajorGC: 'boolean?', includeObjectsCollectedByMinorGC: 'boolean?',
}, (session, p) => {
  const interval = p.samplingInterval === undefined ? kDefaultHeapSamplingInterval : p.samplingInterval;
  if (!(interval >= 1) || !Number.isFinite(interval))
    throw invalidParams('samplingInterval', 'the interval must be a positive number of bytes');
  if (heapSamplingSession !== null || !host.heapSamplingStart(interval, kDefaultHeapSamplingDepth))
    throw serverError('The heap is being sampled already');
  heapSamplingSession = session;
  return {};
});
function samplingProfile(session) {
  if (heapSamplingSession !== session) throw serverError('Sampling heap profiler was not started');
  const text = host.heapSamplingProfile();
  if (!text) throw serverError('Sampling heap profiler was not started');
  const profile = JSON.parse(text);
  for (const pending = [profile.head]; pending.length > 0;) {
    const node = pending.pop();
    node.callFrame.url = urlOfName(node.callFrame.url);
    pending.push(...node.children);
  }
  return profile;
}
command('HeapProfiler.getSamplingProfile', {}, (session) => ({profile: samplingProfile(session)}));
command('HeapProfiler.stopSampling', {}, (session) => {
  const profile = samplingProfile(session);
  stopHeapSampling(session);
  return {profile};
});

// --- HeapProfiler --------------------------------------------------------------

function inspectedObjectOf(session) {
  return session.inspectedObject;
}

command('HeapProfiler.addInspectedHeapObject', {heapObjectId: 'string'}, (session, p) => {
  const found = host.heapObjectById(p.heapObjectId);
  if (found !== undefined) {
    for (const global of session.globals.values()) {
      if (global.unsafeDereference() !== found[1]) continue;
      session.inspectedObject = global.makeDebuggeeValue(found[0]);
      return {};
    }
  }
  throw serverError('Object is not available');
});

// Heap object tracking: the statistics are sent when tracking starts and
// when it stops (the engine has no allocation tracker to stream from);
// stopping takes a snapshot, as the protocol asks.
function sendHeapStats(session) {
  const [count, size, lastSeenObjectId] = host.heapObjectStats();
  session.send('HeapProfiler.heapStatsUpdate', {statsUpdate: [0, count, size]});
  session.send('HeapProfiler.lastSeenObjectId', {lastSeenObjectId, timestamp: host.now()});
}

command('HeapProfiler.startTrackingHeapObjects', {trackAllocations: 'boolean?'}, (session) => {
  if (session.trackingHeapObjects) throw serverError('Heap objects are already being tracked');
  session.trackingHeapObjects = true;
  sendHeapStats(session);
  return {};
});

command('HeapProfiler.stopTrackingHeapObjects', {
  reportProgress: 'boolean?', treatGlobalObjectsAsRoots: 'boolean?', captureNumericValue: 'boolean?',
  exposeInternals: 'boolean?',
}, (session, p) => {
  if (!session.trackingHeapObjects) throw serverError('Heap objects are not being tracked');
  session.trackingHeapObjects = false;
  sendHeapStats(session);
  if (!host.heapSnapshot(session.id, !!p.reportProgress))
    throw serverError('The heap snapshot could not be taken');
  return {};
});

return {inspectedObjectOf, stopHeapSampling};
}
