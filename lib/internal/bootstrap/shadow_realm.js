'use strict';

// The last bootstrap script of a shadow realm: user code there may load no
// built-in module, and an import() with no referrer (importValue) goes to
// the default loader.
// Parameters: process, require, internalBinding, primordials.

/* global require */

const { prepareShadowRealmExecution } = require('internal/process/pre_execution');
const { BuiltinModule } = require('internal/bootstrap/realm');

BuiltinModule.setRealmAllowRequireByUsers([]);
prepareShadowRealmExecution();
