'use strict';

// Placeholder until this module is written: it loads, and calling one of
// its functions throws ERR_NOT_SUPPORTED_YET.
module.exports = require('internal/util').placeholderModule('v8', [
  'DefaultDeserializer', 'DefaultSerializer', 'Deserializer', 'Serializer',
  'cachedDataVersionTag', 'deserialize', 'getHeapCodeStatistics',
  'getHeapSnapshot', 'getHeapSpaceStatistics', 'getHeapStatistics',
  'queryObjects', 'serialize', 'setFlagsFromString',
  'setHeapSnapshotNearHeapLimit', 'stopCoverage', 'takeCoverage',
  'writeHeapSnapshot',
]);
