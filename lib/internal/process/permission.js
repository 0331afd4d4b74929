'use strict';

// The script side of the permission model: whether it is on, and what the
// running code may still do. Rights are granted by the --allow-* options at
// start-up and can only be narrowed afterwards.

const {
  Boolean,
  ObjectFreeze,
} = primordials;

const { isUint8Array } = require('internal/util/types');
const { validateString } = require('internal/validators');
const {
  codes: { ERR_INVALID_ARG_TYPE },
} = require('internal/errors');

let binding;
function lazyBinding() {
  binding ??= internalBinding('permission');
  return binding;
}

let enabled;

// The reference goes to the check as given: folding ".." here first would
// skip the links the system follows before it applies "..", and answer for
// another place than an access would reach.
function toReference(scope, reference) {
  if (reference == null) return undefined;
  if (isUint8Array(reference)) return reference;
  if (typeof reference !== 'string') {
    throw new ERR_INVALID_ARG_TYPE('reference', ['string', 'Buffer'], reference);
  }
  return reference;
}

module.exports = ObjectFreeze({
  __proto__: null,

  /** Whether --permission or --permission-audit is in effect. */
  isEnabled() {
    if (enabled === undefined) {
      const { getOptionValue } = require('internal/options');
      enabled = Boolean(getOptionValue('--permission') ||
                        getOptionValue('--permission-audit'));
    }
    return enabled;
  },

  /** Whether `scope` (e.g. 'fs.read') is granted, for `reference` if given. */
  has(scope, reference) {
    validateString(scope, 'scope');
    return lazyBinding().has(scope, toReference(scope, reference));
  },

  /** Gives up a right for the rest of the process's life. */
  drop(scope, reference) {
    validateString(scope, 'scope');
    lazyBinding().drop(scope, toReference(scope, reference));
  },

  availableFlags() {
    return [
      '--allow-fs-read',
      '--allow-fs-write',
      '--allow-addons',
      '--allow-child-process',
      '--allow-net',
      '--allow-inspector',
      '--allow-wasi',
      '--allow-worker',
      '--allow-ffi',
      '--allow-openssl-store',
    ];
  },
});
