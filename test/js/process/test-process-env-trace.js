'use strict';
// args: --trace-env
// stderr: [--trace-env] set "VORN_T_TRACE"
// stderr: [--trace-env] get "VORN_T_TRACE"
// stderr: [--trace-env] delete "VORN_T_TRACE"
// stderr: [--trace-env] enumerate environment variables

// --trace-env reports every access to process.env on standard error.

process.env.VORN_T_TRACE = '1';
process.env.VORN_T_TRACE; // eslint-disable-line no-unused-expressions
delete process.env.VORN_T_TRACE;
Object.keys(process.env);
