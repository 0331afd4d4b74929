'use strict';

// The conditions each kind of request matches in package "exports" and
// "imports" (before those of --conditions). "module-sync" marks targets
// that require() can load too, as an ES module graph without top-level
// await.

const { ObjectFreeze } = primordials;

const kImportConditions = ObjectFreeze(['vorn', 'import', 'module-sync', 'default']);
const kRequireConditions = ObjectFreeze(['require', 'default', 'vorn']);

module.exports = { kImportConditions, kRequireConditions };
