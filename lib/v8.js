'use strict';

// The value serializer is built; the engine statistics, heap snapshots and
// flags are not yet: they load, and calling one throws
// ERR_NOT_SUPPORTED_YET.
const { ObjectAssign } = primordials;

const serdes = require('internal/v8/serdes');

module.exports = ObjectAssign(require('internal/util').placeholderModule('v8', [
  'cachedDataVersionTag', 'getHeapCodeStatistics',
  'getHeapSnapshot', 'getHeapSpaceStatistics', 'getHeapStatistics',
  'queryObjects', 'setFlagsFromString',
  'setHeapSnapshotNearHeapLimit', 'stopCoverage', 'takeCoverage',
  'writeHeapSnapshot',
]), serdes);
