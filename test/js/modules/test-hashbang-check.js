#!/usr/bin/env vorn
// args: --check
// A hashbang line passes the syntax check.
'use strict';
console.log('not run by --check');
